// Moving through the interface: the one way to change the view, the workspace kind tabs, the
// home view's recent tabs, "Load more", the selection, the way into and back from the full
// search, the retry after a failed load, the language and the view resumed after an update.
import {pageCacheKey} from '../client/catalogState.js';

export function createNavigation(services, listSourceOf) {
  const {store, shell} = services;

  // The only way to change the view. Navigating to the view already shown reloads it.
  function navigate(view, workspaceId = null, mode = 'modified', kind = 'all') {
    const {catalog} = services;
    const cached =
      view === 'workspace' && workspaceId
        ? catalog.cachedPage(pageCacheKey(workspaceId, kind, mode))
        : null;
    store.set({banner: null});
    catalog.advanceLoadGeneration();
    store.set((state) => ({
      nav: {
        view,
        workspaceId: workspaceId ?? null,
        mode,
        kind,
        navCounter: state.nav.navCounter + 1,
      },
      page: cached ?? null,
      offset: 0,
      selection: new Set(),
      reveal: null,
    }));
    services.quick.resetForNavigation();
    services.search.resetForNavigation();
    if (shell && view === 'workspace') {
      catalog.setLoading(!cached);
    }
  }

  function setWorkspaceKind(kind) {
    const {catalog} = services;
    const {nav, offset} = store.get();
    if (kind !== nav.kind || offset > 0) {
      catalog.advanceLoadGeneration();
      const cached = catalog.cachedPage(pageCacheKey(nav.workspaceId, kind, nav.mode));
      store.set({page: cached ?? null});
      if (shell) {
        catalog.setLoading(!cached);
      }
    }
    store.set((state) => ({nav: {...state.nav, kind}, offset: 0, selection: new Set()}));
  }

  function setHomeMode(mode) {
    store.set((state) => ({nav: {...state.nav, mode}, offset: 0, selection: new Set()}));
  }

  // "Load more": the next page, whose first row the list then scrolls into its box.
  function loadMore() {
    const {nav, page} = store.get();
    const next = listSourceOf(nav.view)?.nextOffset(services.catalog.listContext());
    if (next !== null && next !== undefined) {
      store.set({reveal: {from: page ? page.items.length : 0}, offset: next});
    }
  }

  function toggleSelected(id) {
    store.set(({selection}) => {
      const next = new Set(selection);
      if (!next.delete(id)) {
        next.add(id);
      }
      return {selection: next};
    });
  }

  // "View all results" of the quick search: the full search with the quick text, kind and scope.
  function openFullSearch() {
    store.set({banner: null});
    const {text, kind, scope} = store.get().quick;
    services.search.enterFromQuickSearch({text, kind, scope});
    services.quick.dismiss();
  }

  function returnFromSearch() {
    const {search, overview} = store.get();
    const target = search.returnTarget;
    if (!target) {
      return;
    }
    if (
      target.view === 'workspace' &&
      !(overview && overview.workspaces.some((workspace) => workspace.id === target.workspace))
    ) {
      navigate('workspaces');
    } else {
      navigate(target.view, target.workspace, target.mode, target.kind);
    }
  }

  function retryLoading() {
    store.set({banner: null});
    services.catalog.setLoading(true);
    services.catalog.resetCatalog();
  }

  // The view to come back to after an installed update, in its language.
  function resume(record) {
    store.set({lang: record.language === 'en' ? 'en' : 'zh'});
    if (record.view === 'workspace' && !record.workspace_id) {
      navigate('workspaces');
    } else {
      navigate(record.view, record.workspace_id ?? null);
    }
  }

  return {
    navigate,
    setWorkspaceKind,
    setHomeMode,
    loadMore,
    toggleSelected,
    clearSelection: () => store.set({selection: new Set()}),
    dismissBanner: () => store.set({banner: null}),
    openFullSearch,
    returnFromSearch,
    retryLoading,
    resume,
    toggleLanguage: () => store.set(({lang}) => ({lang: lang === 'zh' ? 'en' : 'zh'})),
  };
}
