// The resources section of the library views: headings, the folder guide, the list or its
// placeholder, and "Load more".
import {EmptyState} from '../components/EmptyState.jsx';
import {FilterTabs} from '../components/FilterTabs.jsx';
import {RefreshIcon} from '../components/icons.js';
import {LoadMore, ResourceTable, SelectionActions} from '../resources/ResourceTable.jsx';

const HOME_TABS = [
  ['modified', '最近修改', 'Recently modified'],
  ['recent', '最近打开', 'Recently opened'],
];

function HomeHeadings({app}) {
  const {t, nav, navigate, setHomeMode, actions, busy, shell, terms} = app;
  return (
    <>
      <div className="section-heading">
        <h2>{t('最近资料', 'Recent resources')}</h2>
        <button type="button" className="text-button" onClick={() => navigate('activity')}>
          {t('查看动态', 'View activity')}
        </button>
      </div>
      <div className="section-heading recent-tabs-heading">
        <FilterTabs
          t={t}
          label={t('最近资料', 'Recent resources')}
          tabs={HOME_TABS}
          value={nav.mode}
          onChange={setHomeMode}
        />
        <button
          type="button"
          className={`text-button rescan${actions.rescanning ? ' turning' : ''}`}
          aria-busy={actions.rescanning || undefined}
          disabled={!shell || busy || actions.rescanning || !terms.hasLocations}
          onClick={actions.rescanLocations}
        >
          <RefreshIcon size={15} aria-hidden="true" />
          {t('重新扫描', 'Rescan')}
        </button>
      </div>
    </>
  );
}

function ListTable({app}) {
  const {t, lang, nav, page, selection, busy, listSettled, actions, overview} = app;
  const inWorkspace = nav.view === 'workspace';
  const ids = () => [...selection];
  const selectionActions = (
    <SelectionActions
      t={t}
      count={selection.size}
      busy={busy}
      inWorkspace={inWorkspace}
      onLink={() => actions.setActionForm({kind: 'link', resourceIds: ids()})}
      onCreate={() => actions.setActionForm({kind: 'workspace', resourceIds: ids()})}
      onTransfer={() => actions.setActionForm({kind: 'transfer', resourceIds: ids()})}
      onRemove={() => actions.removeFromWorkspace(ids())}
      onClear={app.clearSelection}
    />
  );
  return (
    <ResourceTable
      query={app.searchQuery ?? ''}
      reveal={app.reveal}
      workspaces={overview ? overview.workspaces : []}
      resetKey={app.menuScope}
      timeMode={nav.view === 'home' && nav.mode === 'recent' ? 'opened' : 'modified'}
      selectionActions={selectionActions}
      t={t}
      lang={lang}
      items={page.items}
      selected={selection}
      busy={busy || !listSettled || app.listInert}
      onToggle={app.toggleSelected}
      onOpen={actions.activateResource}
      onFavorite={actions.toggleFavorite}
      onReveal={actions.reveal}
      onRelink={actions.relink}
      onEdit={(item) =>
        actions.setActionForm({kind: 'web', id: item.id, name: item.name, url: item.location})
      }
      onDeleteWeb={(item) =>
        actions.setActionForm({kind: 'deleteweb', id: item.id, name: item.name})
      }
      onRemove={inWorkspace ? (item) => actions.removeFromWorkspace([item.id]) : undefined}
      onDragStart={app.onRowDragStart && !busy ? app.onRowDragStart : undefined}
      onContextMenu={
        actions.menusAllowed && !app.listInert
          ? (event, item) =>
              actions.openContextMenu(event, {kind: 'resource', id: item.id, status: item.status})
          : undefined
      }
    />
  );
}

function LoadingFailed({app}) {
  const {t, busy} = app;
  return (
    <div className="empty-state">
      <h3>{t('读取失败', 'Loading failed')}</h3>
      <button type="button" className="button" disabled={busy} onClick={app.retryLoading}>
        {t('重新加载', 'Try again')}
      </button>
    </div>
  );
}

export function ResourcesSection({app, guide = null, guideReading = false, viewKey}) {
  const {t, nav, page, loading, loadingFailed, shell, busy, terms, actions, navigate} = app;
  const home = nav.view === 'home';
  let list;
  if (page && page.items.length > 0) {
    list = <ListTable app={app} />;
  } else if (loadingFailed) {
    list = <LoadingFailed app={app} />;
  } else if (!loading && guide && (home || guideReading)) {
    list = null;
  } else {
    list = (
      <EmptyState
        t={t}
        loading={loading && shell}
        view={viewKey ?? nav.view}
        mode={nav.view === 'favorites' ? 'favorites' : nav.mode}
        kind={nav.kind}
        hasLocations={terms.hasLocations}
        disabled={!shell || busy}
        onLocation={(suggestion) => actions.pickLocation(suggestion)}
        onManage={
          !guide && terms.hasLocations && (nav.kind === 'all' || nav.kind === 'file')
            ? () => navigate('settings')
            : undefined
        }
        onAdd={app.openQuickAdd ?? undefined}
        onWeb={() => actions.setActionForm({kind: 'web'})}
      />
    );
  }
  return (
    <section className="resources-section">
      {home && <HomeHeadings app={app} />}
      {!loading && guide}
      {list}
      {page?.has_more && <LoadMore t={t} loading={loading} onLoadMore={app.loadMore} />}
    </section>
  );
}
