// What the window shows around dragging: the hint while files are dragged or checked, the file
// import results, and the count that follows the pointer during a row drag.
import {errorText} from '../client/errors.js';
import {PlusIcon, SpinnerIcon} from '../components/icons.js';
import {hasUnauthorized} from '../app/drops.js';
import {englishCount} from '../i18n.js';

export function DropHint({t, dragging, preparing, onCancel}) {
  if (!dragging && !preparing) {
    return null;
  }
  return (
    <div className="external-drag-hint" role="status">
      {preparing ? (
        <>
          <SpinnerIcon size={16} className="spin" aria-hidden="true" />
          <span>{t('正在确认拖入的文件…', 'Checking dropped files…')}</span>
          <button type="button" className="text-button" onClick={onCancel}>
            {t('取消拖入', 'Cancel drop')}
          </button>
        </>
      ) : (
        <>
          <PlusIcon size={16} aria-hidden="true" />
          <span>
            {t(
              '松开添加文件 · 拖到工作区可直接关联',
              'Drop to add files · Drop on a workspace to link them',
            )}
          </span>
        </>
      )}
    </div>
  );
}

const COUNTS = [
  ['added', '项已加入', 'added'],
  ['already_present', '项已存在', 'already present'],
  ['not_authorized', '项未授权', 'need authorization'],
  ['failed', '项失败', 'failed'],
];

// The last component of a path, split at slashes and backslashes (a folder's trailing separator
// is not a component).
export function lastComponent(path) {
  const parts = String(path)
    .split(/[\\/]/)
    .filter((part) => part !== '');
  return parts.length > 0 ? parts[parts.length - 1] : String(path);
}

const NAMED_FILES = 3;

// Which files need the user's authorisation: the first three by name, and how many more.
function UnauthorizedNames({t, items}) {
  const names = items.slice(0, NAMED_FILES).map((item) => lastComponent(item.path));
  const more = items.length - names.length;
  return (
    <p className="import-unauthorized">
      <small>
        {t('需要授权：', 'Need authorization: ')}
        {names.join(t('、', ', '))}
        {more > 0 && t(` 等 ${items.length} 项`, ` and ${more} more`)}
      </small>
    </p>
  );
}

export function ImportSummary({t, lang, summary, busy, onAuthorize, onClose}) {
  const items = summary.result.items;
  const unauthorized = hasUnauthorized(summary);
  const counts = COUNTS.map(
    ([status, zh, en]) => `${items.filter((item) => item.status === status).length} ${t(zh, en)}`,
  );
  const failures = items.filter((item) => item.status === 'failed').slice(0, 3);
  const waiting = items.filter((item) => item.status === 'not_authorized');
  return (
    <div className="import-summary" role="status">
      <strong>{t('文件添加结果', 'File import results')}</strong>
      <p className="import-counts">{counts.join(' · ')}</p>
      {waiting.length > 0 && <UnauthorizedNames t={t} items={waiting} />}
      {failures.map((item, index) => (
        <p key={index} className="import-failure">
          <small>
            {lastComponent(item.path)} · {errorText(item, lang)}
          </small>
        </p>
      ))}
      <div className="import-summary-buttons">
        {unauthorized && (
          <button
            type="button"
            className="button primary small"
            disabled={busy}
            onClick={onAuthorize}
          >
            {t('授权并加入', 'Authorize and add')}
          </button>
        )}
        <button
          type="button"
          className="button small"
          disabled={unauthorized && busy}
          onClick={onClose}
        >
          {unauthorized ? t('跳过未授权文件', 'Skip unauthorized files') : t('关闭', 'Close')}
        </button>
      </div>
    </div>
  );
}

export function DragPreview({t, drag}) {
  return (
    <div className="drag-preview" style={{left: drag.x + 14, top: drag.y + 14}} aria-hidden="true">
      {t(
        `${drag.count} 份资料 · 拖到工作区加入`,
        `${englishCount(drag.count, 'resource', 'resources')} · drop on a workspace`,
      )}
    </div>
  );
}
