// The window's sidebar: brand, main navigation, the workspace links and the settings entry.
import {isMenuKey} from '../components/menuAnchor.js';
import {
  ClockIcon,
  HouseIcon,
  LayersIcon,
  PlusIcon,
  SearchIcon,
  SettingsIcon,
  StarIcon,
} from '../components/icons.js';

const NAV_ITEMS = [
  {view: 'home', Icon: HouseIcon, label: ['个人工作台', 'Personal workbench']},
  {view: 'search', Icon: SearchIcon, label: ['搜索与筛选', 'Search & filters']},
  {view: 'workspaces', Icon: LayersIcon, label: ['工作区', 'Workspaces'], counted: true},
  {view: 'favorites', Icon: StarIcon, label: ['收藏', 'Favorites']},
  {view: 'activity', Icon: ClockIcon, label: ['动态', 'Activity']},
];

function isCurrent(itemView, view) {
  return itemView === view || (itemView === 'workspaces' && view === 'workspace');
}

function NavButton({current, Icon, label, onClick, children, className = ''}) {
  return (
    <button
      type="button"
      className={`nav-item${current ? ' active' : ''}${className}`}
      aria-current={current ? 'page' : undefined}
      title={label}
      onClick={onClick}
    >
      <Icon size={18} aria-hidden="true" />
      <span className="nav-label">{label}</span>
      {children}
    </button>
  );
}

function WorkspaceLinks({t, overview, view, workspaceId, navigate, onWorkspaceMenu}) {
  if (overview && overview.workspaces.length === 0) {
    return (
      <div className="workspace-links">
        <p className="sidebar-empty">
          {t('按正在处理的事情组织资料', 'Organize resources around your work')}
        </p>
      </div>
    );
  }
  const workspaces = overview ? overview.workspaces : [];
  return (
    <div className="workspace-links">
      {workspaces.map((workspace, index) => {
        const openMenu = (event) => onWorkspaceMenu(event, {kind: 'workspace', id: workspace.id});
        return (
          <button
            key={workspace.id}
            type="button"
            data-workspace-id={workspace.id}
            className={view === 'workspace' && workspaceId === workspace.id ? 'current' : undefined}
            aria-current={view === 'workspace' && workspaceId === workspace.id ? 'page' : undefined}
            onClick={() => navigate('workspace', workspace.id)}
            onContextMenu={openMenu}
            onKeyDown={(event) => {
              if (isMenuKey(event)) {
                openMenu(event);
              }
            }}
          >
            <span className={`dot tone-${index % 4}`} aria-hidden="true" />
            <span className="workspace-link-name">{workspace.name}</span>
            <span className="workspace-link-count">{workspace.count}</span>
          </button>
        );
      })}
    </div>
  );
}

export function Sidebar({t, shell, overview, nav, navigate, onNewWorkspace, onWorkspaceMenu}) {
  return (
    <aside className="sidebar" aria-label={t('主侧栏', 'Main sidebar')}>
      <div className="sidebar-brand">
        <button type="button" className="brand" onClick={() => navigate('home')}>
          <LayersIcon size={22} aria-hidden="true" />
          <span>FernCrest</span>
        </button>
        <p className="brand-caption">{t('你的个人工作台', 'Your personal workbench')}</p>
      </div>
      <nav aria-label={t('主导航', 'Main navigation')}>
        {NAV_ITEMS.map(({view, Icon, label, counted}) => (
          <NavButton
            key={view}
            current={isCurrent(view, nav.view)}
            Icon={Icon}
            label={t(...label)}
            onClick={() => navigate(view)}
          >
            {counted && overview && <span className="nav-count">{overview.workspaces.length}</span>}
          </NavButton>
        ))}
      </nav>
      <div className="sidebar-section">
        <h2>{t('我的工作区', 'MY WORKSPACES')}</h2>
        <button
          type="button"
          className="icon-button"
          title={t('新建工作区', 'New workspace')}
          aria-label={t('新建工作区', 'New workspace')}
          disabled={!shell}
          onClick={onNewWorkspace}
        >
          <PlusIcon size={16} aria-hidden="true" />
        </button>
      </div>
      <WorkspaceLinks
        t={t}
        overview={overview}
        view={nav.view}
        workspaceId={nav.workspaceId}
        navigate={navigate}
        onWorkspaceMenu={onWorkspaceMenu}
      />
      <div className="sidebar-bottom">
        <NavButton
          current={nav.view === 'settings'}
          Icon={SettingsIcon}
          label={t('管理位置与设置', 'Locations & settings')}
          onClick={() => navigate('settings')}
        />
      </div>
    </aside>
  );
}
