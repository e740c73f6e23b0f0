// The resources section of the library views: headings, the folder guide, the list or its
// placeholder, and "Load more".
import {useAppState, useCatalogTerms, useServices, useText} from '../app/AppContext.jsx';
import {listSettled, menuScope, menusAllowed, searchQuery, searchTerms} from '../app/appState.js';
import {EmptyState} from '../components/EmptyState.jsx';
import {FilterTabs} from '../components/FilterTabs.jsx';
import {RefreshIcon} from '../components/icons.js';
import {LoadMore, ResourceTable, SelectionActions} from '../resources/ResourceTable.jsx';

const HOME_TABS = [
  ['modified', '最近修改', 'Recently modified'],
  ['recent', '最近打开', 'Recently opened'],
];

function HomeHeadings() {
  const {shell, actions, navigation} = useServices();
  const {t} = useText();
  const nav = useAppState((state) => state.nav);
  const busy = useAppState((state) => state.busy);
  const rescanning = useAppState((state) => state.rescanning);
  const terms = useCatalogTerms();
  const {navigate, setHomeMode} = navigation;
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
          className={`text-button rescan${rescanning ? ' turning' : ''}`}
          aria-busy={rescanning || undefined}
          disabled={!shell || busy || rescanning || !terms.hasLocations}
          onClick={actions.rescanLocations}
        >
          <RefreshIcon size={15} aria-hidden="true" />
          {t('重新扫描', 'Rescan')}
        </button>
      </div>
    </>
  );
}

function ListTable() {
  const {shell, actions, navigation, rowDrag} = useServices();
  const {t, lang} = useText();
  const nav = useAppState((state) => state.nav);
  const page = useAppState((state) => state.page);
  const selection = useAppState((state) => state.selection);
  const busy = useAppState((state) => state.busy);
  const settled = useAppState(listSettled);
  const inert = useAppState((state) => searchTerms(state).displayStale);
  const overview = useAppState((state) => state.overview);
  const query = useAppState(searchQuery);
  const scope = useAppState(menuScope);
  const reveal = useAppState((state) => state.reveal);
  const menus = useAppState((state) => menusAllowed(state, shell));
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
      onClear={navigation.clearSelection}
    />
  );
  return (
    <ResourceTable
      query={query}
      reveal={reveal}
      workspaces={overview ? overview.workspaces : []}
      resetKey={scope}
      timeMode={nav.view === 'home' && nav.mode === 'recent' ? 'opened' : 'modified'}
      selectionActions={selectionActions}
      t={t}
      lang={lang}
      items={page.items}
      selected={selection}
      busy={busy || !settled || inert}
      onToggle={navigation.toggleSelected}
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
      onDragStart={busy ? undefined : rowDrag.onStart}
      onContextMenu={
        menus && !inert
          ? (event, item) =>
              actions.openContextMenu(event, {kind: 'resource', id: item.id, status: item.status})
          : undefined
      }
    />
  );
}

function LoadingFailed() {
  const {navigation} = useServices();
  const {t} = useText();
  const busy = useAppState((state) => state.busy);
  return (
    <div className="empty-state">
      <h3>{t('读取失败', 'Loading failed')}</h3>
      <button type="button" className="button" disabled={busy} onClick={navigation.retryLoading}>
        {t('重新加载', 'Try again')}
      </button>
    </div>
  );
}

export function ResourcesSection({guide = null, guideReading = false, viewKey}) {
  const {shell, actions, navigation, quick} = useServices();
  const {t} = useText();
  const nav = useAppState((state) => state.nav);
  const page = useAppState((state) => state.page);
  const loading = useAppState((state) => state.loading);
  const loadingFailed = useAppState((state) => shell && !state.overview && !state.loading);
  const busy = useAppState((state) => state.busy);
  const terms = useCatalogTerms();
  const {navigate} = navigation;
  const home = nav.view === 'home';
  let list;
  if (page && page.items.length > 0) {
    list = <ListTable />;
  } else if (loadingFailed) {
    list = <LoadingFailed />;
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
        onAdd={shell ? quick.openAdd : undefined}
        onWeb={() => actions.setActionForm({kind: 'web'})}
      />
    );
  }
  return (
    <section className="resources-section">
      {home && <HomeHeadings />}
      {!loading && guide}
      {list}
      {page?.has_more && <LoadMore t={t} loading={loading} onLoadMore={navigation.loadMore} />}
    </section>
  );
}
