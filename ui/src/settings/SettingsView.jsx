// The settings view: managed locations with their scans, pauses, revocation and exclusions;
// individually authorised files; the order of workspaces; local data; document tracking; the
// technical note and app updates.
import {useState} from 'react';
import {useAppState, useCatalogTerms, useServices, useText} from '../app/AppContext.jsx';
import {updateBlocked} from '../app/appState.js';
import {useLatest} from '../app/useLatest.js';
import {CloseIcon, FolderIcon, PlainDocumentIcon, RefreshIcon} from '../components/icons.js';
import {LocationSuggestions} from '../components/LocationSuggestions.jsx';
import {UpdateSettings} from '../updates/UpdateSettings.jsx';
import {DocumentTrackingPanel} from './DocumentTrackingPanel.jsx';
import {locationStatusText, swappedOrder} from './locationTerms.js';
import {SettingsSection} from './SettingsSection.jsx';

// Whether the location's status asks the user to choose its folder again: revoked, chosen before
// folder tracking, or unavailable. Choosing the same folder brings the location back.
function asksForFolderAgain(root) {
  return (
    !root.active || root.location_status === 'legacy' || root.location_status === 'unavailable'
  );
}

function LocationCard({root, t, busy, typed, onType, actions}) {
  const {runMutation} = actions;
  const chooseAgain = asksForFolderAgain(root) && (
    <button
      type="button"
      className="button small"
      disabled={actions.pickDisabled}
      onClick={() => actions.pick()}
    >
      {t('重新选择文件夹', 'Choose the folder again')}
    </button>
  );
  return (
    <div className={`location-card${root.active ? '' : ' revoked'}`}>
      <div className="location-card-head">
        <span className="location-icon" aria-hidden="true">
          <FolderIcon size={18} />
        </span>
        <div className="location-card-text">
          <strong className="settings-path">{root.path}</strong>
          <span className="location-status">{locationStatusText(root, t)}</span>
        </div>
        {!root.active && chooseAgain && <div className="location-card-buttons">{chooseAgain}</div>}
        {root.active && (
          <div className="location-card-buttons">
            {chooseAgain}
            <button
              type="button"
              className="button small"
              disabled={busy}
              onClick={() => runMutation({type: 'set_paused', id: root.id, value: !root.paused})}
            >
              {root.paused ? t('继续扫描', 'Resume') : t('暂停扫描', 'Pause')}
            </button>
            <button
              type="button"
              className="button small subtle-danger"
              disabled={busy}
              onClick={() => runMutation({type: 'revoke_root', id: root.id})}
            >
              {t('撤销授权', 'Revoke')}
            </button>
          </div>
        )}
      </div>
      {root.exclusions.length > 0 && (
        <div className="exclusions">
          <span>{t('已排除：', 'Excluded: ')}</span>
          {root.exclusions.map((path) => (
            <button
              key={path}
              type="button"
              className="exclusion-chip"
              title={t('恢复索引此子目录', 'Include this subfolder')}
              disabled={busy || !root.active}
              onClick={() =>
                runMutation({type: 'include', root_id: root.id, relative_path: path}, [
                  '已恢复此子目录的索引',
                  'Subfolder included',
                ])
              }
            >
              <span>{path}</span>
              <CloseIcon size={13} aria-hidden="true" />
            </button>
          ))}
        </div>
      )}
      {root.active && (
        <form
          className="exclude-form"
          onSubmit={(event) => {
            event.preventDefault();
            actions.exclude(root.id, typed);
          }}
        >
          <label>
            <span className="visually-hidden">
              {t('排除子目录：', 'Exclude subfolder in ') + root.path}
            </span>
            <input
              type="text"
              name="relative"
              required
              autoComplete="off"
              value={typed}
              placeholder={t(
                '排除相对子目录，例如 archive/private',
                'Exclude subfolder, e.g. archive/private',
              )}
              onChange={(event) => onType(event.target.value)}
            />
          </label>
          <button type="submit" className="button small" disabled={busy}>
            {t('排除子目录', 'Exclude folder')}
          </button>
        </form>
      )}
    </div>
  );
}

function GrantCard({item, t, busy, runMutation}) {
  let state = null;
  if (item.status !== 'available') {
    state =
      item.status === 'identity_unconfirmed'
        ? t('身份待确认', 'Identity unconfirmed')
        : t('原件暂不可用', 'Original unavailable');
  }
  return (
    <div className="location-card grant-card">
      <div className="location-card-head">
        <span className="location-icon" aria-hidden="true">
          <PlainDocumentIcon size={18} />
        </span>
        <div className="location-card-text">
          <strong>{item.name}</strong>
          <span className="settings-path">{item.location}</span>
          {state && <span className="location-status warning">{state}</span>}
        </div>
        <div className="location-card-buttons">
          <button
            type="button"
            className="button small subtle-danger"
            disabled={busy}
            onClick={() => runMutation({type: 'revoke_file', id: item.id})}
          >
            {t('撤销授权', 'Revoke')}
          </button>
        </div>
      </div>
    </div>
  );
}

function WorkspaceOrder({workspaces, t, busy, runMutation}) {
  if (workspaces.length === 0) {
    return <p className="settings-note">{t('还没有工作区。', 'No workspaces yet.')}</p>;
  }
  return (
    <ul className="workspace-order-list">
      {workspaces.map((workspace, index) => (
        <li key={workspace.id} className="workspace-order">
          <FolderIcon size={16} aria-hidden="true" />
          <span className="workspace-order-name">{workspace.name}</span>
          <button
            type="button"
            className="icon-button"
            aria-label={t('上移 ', 'Move up ') + workspace.name}
            disabled={busy || index === 0}
            onClick={() =>
              runMutation({type: 'reorder_workspaces', ids: swappedOrder(workspaces, index, -1)})
            }
          >
            ↑
          </button>
          <button
            type="button"
            className="icon-button"
            aria-label={t('下移 ', 'Move down ') + workspace.name}
            disabled={busy || index === workspaces.length - 1}
            onClick={() =>
              runMutation({type: 'reorder_workspaces', ids: swappedOrder(workspaces, index, 1)})
            }
          >
            ↓
          </button>
        </li>
      ))}
    </ul>
  );
}

export function SettingsView() {
  const {shell, actions, commands, updates, toast} = useServices();
  const {t, lang} = useText();
  const overview = useAppState((state) => state.overview);
  const busy = useAppState((state) => state.busy);
  const rescanning = useAppState((state) => state.rescanning);
  const updateStatus = useAppState((state) => state.update.status);
  const updateBusy = useAppState(updateBlocked);
  const terms = useCatalogTerms();
  const [typed, setTyped] = useState({});
  const typedRef = useLatest(typed);
  const roots = overview ? overview.roots : [];
  const grants = overview ? overview.file_grants : [];
  const workspaces = overview ? overview.workspaces : [];
  const nativeDisabled = busy || !shell;
  const pick = (suggestion) => actions.runAction(() => commands.pickRoot(lang, suggestion ?? null));

  const settingsActions = {
    runMutation: actions.runMutation,
    pick,
    pickDisabled: nativeDisabled,
    async exclude(rootId, text) {
      const answer = await actions.runMutation({
        type: 'exclude',
        root_id: rootId,
        relative_path: text,
      });
      if (answer !== undefined && typedRef.current[rootId] === text) {
        setTyped((current) => ({...current, [rootId]: ''}));
      }
    },
  };

  async function backup() {
    const written = await actions.runAction(() => commands.backup(lang), null, false);
    if (written === true) {
      toast.show(['备份已保存', 'Backup saved']);
    }
  }

  async function restore() {
    const restored = await actions.runAction(() => commands.restore(lang));
    if (restored === true) {
      toast.show(['已恢复，请重新选择管理位置', 'Restored. Please reauthorize locations.']);
    }
  }

  return (
    <div className="settings-view">
      <section className="settings-section" aria-labelledby="locations-heading">
        <div className="section-heading">
          <h2 id="locations-heading">{t('管理位置', 'Managed locations')}</h2>
          <button
            type="button"
            className="button primary"
            disabled={nativeDisabled}
            onClick={() => pick()}
          >
            {t('添加管理位置', 'Add location')}
          </button>
        </div>
        {overview && !terms.hasLocations && (
          <div className="suggested-location-card">
            <LocationSuggestions t={t} disabled={nativeDisabled} onSelect={pick} />
          </div>
        )}
        {roots.map((root) => (
          <LocationCard
            key={root.id}
            root={root}
            t={t}
            busy={busy}
            typed={typed[root.id] ?? ''}
            onType={(text) => setTyped((current) => ({...current, [root.id]: text}))}
            actions={settingsActions}
          />
        ))}
      </section>
      {shell && overview && (
        <DocumentTrackingPanel
          roots={roots}
          revision={overview.revision}
          language={lang}
          busy={busy}
          run={actions.runAction}
          commands={commands}
        />
      )}
      {grants.length > 0 && (
        <SettingsSection
          id="grants"
          title={t('单独授权的文件', 'Individually authorized files')}
          note={t(
            '仅访问选中的文件，不扫描所在文件夹。',
            'Only the selected files are managed; their folders are not scanned.',
          )}
        >
          {grants.map((item) => (
            <GrantCard
              key={item.id}
              item={item}
              t={t}
              busy={busy}
              runMutation={actions.runMutation}
            />
          ))}
        </SettingsSection>
      )}
      <SettingsSection id="order" title={t('工作区顺序', 'Workspace order')}>
        <WorkspaceOrder
          workspaces={workspaces}
          t={t}
          busy={busy}
          runMutation={actions.runMutation}
        />
      </SettingsSection>
      <SettingsSection
        id="data"
        title={t('本地数据', 'Local data')}
        note={t(
          '备份保存工作区、关联与 URL，不包含原文件；可能含敏感名称和路径。',
          'Backups contain workspaces, references and URLs, not original files. Names and paths may be sensitive.',
        )}
      >
        <div className="settings-buttons">
          <button type="button" className="button" disabled={nativeDisabled} onClick={backup}>
            {t('备份数据', 'Back up')}
          </button>
          <button type="button" className="button" disabled={nativeDisabled} onClick={restore}>
            {t('恢复备份', 'Restore backup')}
          </button>
          <button
            type="button"
            className="button"
            disabled={nativeDisabled}
            onClick={() =>
              actions.runMutation({type: 'rebuild_search'}, [
                '搜索索引已重建',
                'Search index rebuilt',
              ])
            }
          >
            {t('重建搜索索引', 'Rebuild search index')}
          </button>
          <button
            type="button"
            className={`button${rescanning ? ' turning' : ''}`}
            disabled={nativeDisabled || rescanning || !terms.hasLocations}
            aria-busy={rescanning || undefined}
            onClick={actions.rescanLocations}
          >
            <RefreshIcon size={15} aria-hidden="true" />
            {t('重新扫描', 'Rescan')}
          </button>
        </div>
      </SettingsSection>
      <p className="technical-note">
        {`FernCrest ${updateStatus?.current_version ?? '—'} · SQLite ${overview?.sqlite_version ?? '—'} · `}
        {t(
          '原生开发版本，保存追踪范围待验证',
          'Native development build. Save-tracking support under validation.',
        )}
      </p>
      <UpdateSettings
        status={shell ? updateStatus : null}
        language={lang}
        busy={updateBusy}
        onCheck={updates.checkForUpdates}
        onAutomatic={updates.changeAutomaticDownload}
        onInstall={updates.startUpdateInstall}
      />
    </div>
  );
}
