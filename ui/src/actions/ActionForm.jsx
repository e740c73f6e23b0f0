// The one modal form of every named change: it gathers the input, builds exactly one Mutation and
// hands it to onSave; it sends no change itself. Its only own command is the page-title lookup.
import {useId, useRef, useState} from 'react';
import {ChoiceField} from '../components/ChoiceField.jsx';
import {CheckIcon, CloseIcon, SpinnerIcon} from '../components/icons.js';
import {ModalDialog} from '../components/ModalDialog.jsx';
import {errorText} from '../client/errors.js';
import {textChooser} from '../i18n.js';
import {completeUrl} from './completeUrl.js';
import {formFieldsValid, formMutation, NAME_LIMIT} from './formMutation.js';
import {useTitleLookup} from './useTitleLookup.js';

function headingOf(form, t) {
  switch (form.kind) {
    case 'delete':
      return t('删除工作区', 'Delete workspace');
    case 'deleteweb':
      return t('删除网页', 'Delete link');
    case 'web':
      return t('保存网页', 'Save web link');
    case 'rename':
      return t('工作区改名', 'Rename workspace');
    case 'transfer':
      return t('移到工作区', 'Move references');
    case 'link':
      return t('加入工作区', 'Add to workspace');
    default:
      return form.resourceIds?.length > 0
        ? t('新建工作区并加入', 'Create workspace with selection')
        : t('新建工作区', 'New workspace');
  }
}

function submitLabel(kind, t) {
  if (kind === 'delete') {
    return t('删除工作区', 'Delete workspace');
  }
  if (kind === 'deleteweb') {
    return t('删除网页', 'Delete link');
  }
  return t('保存', 'Save');
}

function feedbackText(lookup, t, lang) {
  if (lookup.state === 'loading') {
    return t('正在获取标题… 可继续编辑或保存', 'Fetching title… You can keep editing or save.');
  }
  if (lookup.state === 'ready') {
    return t('已获取网站标题', 'Page title retrieved');
  }
  return errorText(lookup.error, lang);
}

function WebFields({t, id, address, setAddress, fetchTitle, setFetchTitle}) {
  return (
    <>
      <label className="form-field" htmlFor={`${id}-url`}>
        <span className="field-label">{t('网址', 'URL')}</span>
        <input
          id={`${id}-url`}
          type="text"
          inputMode="url"
          required
          placeholder="https://"
          autoComplete="off"
          spellCheck={false}
          value={address}
          onChange={(event) => setAddress(event.target.value)}
          onBlur={() => setAddress(completeUrl(address))}
        />
      </label>
      <label className="metadata-toggle">
        <input
          type="checkbox"
          checked={fetchTitle}
          onChange={(event) => setFetchTitle(event.target.checked)}
        />
        <span>{t('自动获取网站标题', 'Fetch page title automatically')}</span>
      </label>
      <p className="metadata-privacy">
        {t(
          '会访问目标网站，并使用 Cloudflare 解析域名；不读取浏览器登录状态。',
          'Visits the website and uses Cloudflare to resolve its domain, without browser login data.',
        )}
      </p>
    </>
  );
}

function Body({form, t, fields, setters, workspaces, source, id}) {
  if (form.kind === 'delete') {
    return (
      <p className="form-text">
        {t(
          `删除「${form.name}」？仅移除这个工作区与其中的关联，原件及其他工作区保留。`,
          `Delete “${form.name}”? Only this workspace and its references are removed. Originals and other workspaces remain.`,
        )}
      </p>
    );
  }
  if (form.kind === 'deleteweb') {
    return (
      <p className="form-text">
        {t(
          `删除「${form.name}」？将移除此网页在所有工作区、收藏和动态中的记录。`,
          `Delete “${form.name}”? This removes the link from all workspaces, favorites and activity.`,
        )}
      </p>
    );
  }
  if (form.kind === 'link' || form.kind === 'transfer') {
    const options = workspaces
      .filter((workspace) => form.kind === 'link' || workspace.id !== source)
      .map((workspace) => ({value: workspace.id, label: workspace.name}));
    return (
      <>
        <p className="form-text">
          {t(
            '只修改应用中的引用，原件原地不动。',
            'Only app references change. Original files stay in place.',
          )}
        </p>
        <ChoiceField
          label={t('目标工作区', 'Target workspace')}
          value={fields.target}
          options={options}
          onChange={setters.setTarget}
          placeholder={t('请选择', 'Select workspace')}
          required
          autoFocus
        />
      </>
    );
  }
  const web = form.kind === 'web';
  return (
    <>
      {web && (
        <WebFields
          t={t}
          id={id}
          address={fields.address}
          setAddress={setters.setAddress}
          fetchTitle={fields.fetchTitle}
          setFetchTitle={setters.setFetchTitle}
        />
      )}
      <label className="form-field" htmlFor={`${id}-name`}>
        <span className="field-label">
          {web ? t('标题，可修改', 'Title, editable') : t('名称', 'Name')}
        </span>
        <input
          id={`${id}-name`}
          type="text"
          required
          maxLength={NAME_LIMIT}
          autoComplete="off"
          placeholder={
            web
              ? t('输入网址后自动填写', 'Filled from the URL')
              : t('例如：客户 A · 合作项目', 'e.g. Client A · Project')
          }
          value={fields.name}
          onChange={(event) => setters.typeName(event.target.value)}
        />
      </label>
    </>
  );
}

export function ActionForm({
  form,
  lang,
  busy,
  error,
  workspaces,
  source,
  shell,
  webMetadata,
  onClose,
  onSave,
}) {
  const t = textChooser(lang);
  const id = useId();
  const [name, setName] = useState(form.name ?? '');
  const [address, setAddress] = useState(form.url ?? '');
  const [fetchTitle, setFetchTitle] = useState(!form.id);
  const [target, setTarget] = useState('');
  const nameTouched = useRef(Boolean(form.id));
  const lookup = useTitleLookup({
    kind: form.kind,
    address,
    fetchTitle,
    shell,
    nameTouched,
    setName,
    webMetadata,
  });
  const fields = {name, address, target, fetchTitle};
  const setters = {
    setAddress,
    setFetchTitle,
    setTarget,
    typeName(value) {
      nameTouched.current = true;
      setName(value);
    },
  };
  const needsTarget = form.kind === 'link' || form.kind === 'transfer';
  const destructive = form.kind === 'delete' || form.kind === 'deleteweb';
  const count = form.resourceIds?.length ?? 0;

  function submit(event) {
    event.preventDefault();
    if (!event.currentTarget.checkValidity() || !formFieldsValid(form, fields)) {
      return;
    }
    const mutation = formMutation(form, fields, source);
    if (mutation) {
      onSave(mutation);
    }
  }

  let initialFocus = null;
  if (!destructive) {
    initialFocus = needsTarget ? '[data-field-autofocus]' : 'input[type="text"]';
  }
  return (
    <ModalDialog
      className="modal"
      labelledBy={`${id}-heading`}
      onCancel={onClose}
      initialFocus={initialFocus}
    >
      <form className="action-form" onSubmit={submit}>
        <div className="modal-heading">
          <h2 id={`${id}-heading`}>{headingOf(form, t)}</h2>
          <button
            type="button"
            className="icon-button"
            aria-label={t('关闭', 'Close')}
            title={t('关闭', 'Close')}
            onClick={onClose}
          >
            <CloseIcon size={18} aria-hidden="true" />
          </button>
        </div>
        {form.kind === 'workspace' && count > 0 && (
          <p className="form-text">
            {t(
              `将 ${count} 项资料加入新工作区`,
              `Add ${count} selected resources to the new workspace`,
            )}
          </p>
        )}
        {error && (
          <p className="form-error" role="alert">
            {errorText(error.cause, lang)}
          </p>
        )}
        <Body
          form={form}
          t={t}
          fields={fields}
          setters={setters}
          workspaces={workspaces}
          source={source}
          id={id}
        />
        {form.kind === 'web' && lookup.state !== 'idle' && (
          <p className={`metadata-feedback ${lookup.state}`}>{feedbackText(lookup, t, lang)}</p>
        )}
        <div className="modal-footer">
          <button type="button" className="button" onClick={onClose}>
            {t('取消', 'Cancel')}
          </button>
          <button
            type="submit"
            className={destructive ? 'button danger' : 'button primary'}
            disabled={busy || (needsTarget && !target)}
          >
            {busy ? (
              <SpinnerIcon size={16} className="spin" aria-hidden="true" />
            ) : (
              <CheckIcon size={16} aria-hidden="true" />
            )}
            {submitLabel(form.kind, t)}
          </button>
        </div>
      </form>
    </ModalDialog>
  );
}
