// The blocks the library views are made of: the catalogue status line, the workspace tray, the
// workspace toolbar and the workspace section with its cards.
import {useAppState, useServices, useText} from '../app/AppContext.jsx';
import {ArrowIcon, BinIcon, ChevronRightIcon, FolderIcon, PlusIcon} from '../components/icons.js';
import {FilterTabs} from '../components/FilterTabs.jsx';
import {catalogStatusText, isScanning} from './catalogStatus.js';
import {englishCount} from '../i18n.js';

export function CatalogStatus() {
  const {shell, navigation} = useServices();
  const {t} = useText();
  const overview = useAppState((state) => state.overview);
  const loading = useAppState((state) => state.loading);
  const loadingFailed = shell && !overview && !loading;
  const navigate = navigation.navigate;
  const text = catalogStatusText({overview, loadingFailed});
  return (
    <div className="catalog-status" aria-busy={(loading && !overview) || undefined}>
      <span className={`status-dot${isScanning(overview) ? ' scanning' : ''}`} aria-hidden="true" />
      <span className="catalog-status-text">{t(...text)}</span>
      <button type="button" className="text-button" onClick={() => navigate('settings')}>
        {t('管理范围', 'Manage locations')}
        <ChevronRightIcon size={14} aria-hidden="true" />
      </button>
    </div>
  );
}

export function WorkspaceTray() {
  const {navigation} = useServices();
  const {t} = useText();
  const overview = useAppState((state) => state.overview);
  const navigate = navigation.navigate;
  if (!overview || overview.workspaces.length === 0) {
    return null;
  }
  return (
    <div className="workspace-drop-tray">
      <span className="tray-caption">{t('拖放加入工作区', 'Drop to add to a workspace')}</span>
      <div className="tray-items">
        {overview.workspaces.map((workspace) => (
          <button
            key={workspace.id}
            type="button"
            className="tray-item"
            data-workspace-id={workspace.id}
            onClick={() => navigate('workspace', workspace.id)}
          >
            <FolderIcon size={15} aria-hidden="true" />
            <span className="tray-name">{workspace.name}</span>
            <span className="tray-count">{workspace.count}</span>
          </button>
        ))}
      </div>
    </div>
  );
}

const KIND_TABS = [
  ['all', '全部', 'All'],
  ['file', '文件', 'Files'],
  ['web', '网页', 'Links'],
];

export function WorkspaceToolbar({workspace}) {
  const {shell, actions, navigation, quick} = useServices();
  const {t} = useText();
  const nav = useAppState((state) => state.nav);
  const busy = useAppState((state) => state.busy);
  const setWorkspaceKind = navigation.setWorkspaceKind;
  const openQuickAdd = shell ? quick.openAdd : null;
  const record = {id: nav.workspaceId, name: workspace ? workspace.name : ''};
  return (
    <div className="workspace-toolbar">
      <FilterTabs
        t={t}
        label={t('资料类型', 'Resource types')}
        tabs={KIND_TABS}
        value={nav.kind}
        onChange={setWorkspaceKind}
      />
      <div className="toolbar-actions">
        <button
          type="button"
          className="button"
          onClick={() => actions.setActionForm({kind: 'rename', ...record})}
        >
          {t('改名', 'Rename')}
        </button>
        <button
          type="button"
          className="button subtle-danger"
          disabled={busy}
          onClick={() => actions.setActionForm({kind: 'delete', ...record})}
        >
          <BinIcon size={15} aria-hidden="true" />
          {t('删除工作区', 'Delete workspace')}
        </button>
        <button
          type="button"
          className="button"
          disabled={busy || !shell}
          onClick={actions.pickFiles}
        >
          {t('选择本地文件', 'Choose local files')}
        </button>
        <button
          type="button"
          className="button primary"
          disabled={!openQuickAdd}
          onClick={openQuickAdd ?? undefined}
        >
          <PlusIcon size={15} aria-hidden="true" />
          {t('添加文件', 'Add files')}
        </button>
      </div>
    </div>
  );
}

export function WorkspaceSection({home}) {
  const {shell, actions, navigation} = useServices();
  const {t} = useText();
  const overview = useAppState((state) => state.overview);
  const navigate = navigation.navigate;
  const workspaces = overview ? overview.workspaces : [];
  const shown = home ? workspaces.slice(0, 3) : workspaces;
  const createCard = !home || workspaces.length === 0;
  const label = home ? t('我的工作区', 'My workspaces') : t('工作区列表', 'Workspace list');
  return (
    <section className="workspace-section" aria-label={label}>
      <div className="section-heading">
        {home ? (
          <>
            <h2>{t('我的工作区', 'My workspaces')}</h2>
            <button type="button" className="text-button" onClick={() => navigate('workspaces')}>
              {t('查看全部工作区', 'View all workspaces')}
            </button>
          </>
        ) : (
          <>
            <h2>{t('从工作区继续', 'Continue in a workspace')}</h2>
            <span className="section-count">
              {workspaces.length} {t('个工作区', 'workspaces')}
            </span>
          </>
        )}
      </div>
      <div className="workspace-grid">
        {shown.map((workspace, index) => (
          <button
            key={workspace.id}
            type="button"
            className={`workspace-card tone-${index % 4}`}
            data-workspace-id={workspace.id}
            onClick={() => navigate('workspace', workspace.id)}
          >
            <span className="card-icon" aria-hidden="true">
              <FolderIcon size={20} />
            </span>
            <span className="card-arrow" aria-hidden="true">
              <ArrowIcon size={16} />
            </span>
            <h3>{workspace.name}</h3>
            <span className="card-count">
              {t(
                `${workspace.count} 份资料`,
                englishCount(workspace.count, 'resource', 'resources'),
              )}
            </span>
          </button>
        ))}
        {createCard && (
          <button
            type="button"
            className="workspace-card create-card"
            disabled={!shell}
            onClick={() => actions.setActionForm({kind: 'workspace'})}
          >
            <span className="card-icon" aria-hidden="true">
              <PlusIcon size={20} />
            </span>
            <span className="create-text">
              {t('为一件工作，留一个位置', 'Make space for your next project')}
            </span>
          </button>
        )}
      </div>
    </section>
  );
}
