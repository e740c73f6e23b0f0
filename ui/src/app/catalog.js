// What the interface shows of the library and how it follows the back end: the known catalogue
// state, the load and refresh generations, the list load, the full reset, the debounced refresh
// with its two attempts, the workspace page cache, the change events and the overview polling.
// The shown overview, page, offset, loading flag and banner are shared state (app/appState.js);
// the rest is this area's own.
import {useEffect} from 'react';
import {listenAll} from '../bridge/transport.js';
import {
  appendPage,
  createPageCache,
  EMPTY_KNOWN_STATE,
  joinPages,
  knownStateOf,
  otherSessionOrVersion,
  pageCacheKey,
  recordsDifferInSessionOrVersion,
  usableCachedPage,
} from '../client/catalogState.js';
import {errorCode, localErrors} from '../client/errors.js';
import {useStoreValue} from './store.js';

export const REFRESH_DELAY_MS = 30;
export const POLL_INTERVAL_MS = 1200;

// While a usable location waits for or runs a scan, the overview is polled.
export function overviewNeedsPolling(overview) {
  return (
    Boolean(overview) &&
    overview.roots.some(
      (root) =>
        root.active &&
        root.location_status !== 'unavailable' &&
        (root.scan_state === 'idle' || root.scan_state === 'running'),
    )
  );
}

// `listSourceOf(view)`: where a view's list comes from (client/listSources.js), or null.
export function createCatalog(services, listSourceOf) {
  const {store, commands, shell} = services;
  let knownState = EMPTY_KNOWN_STATE;
  let loadGeneration = 0;
  let refreshGeneration = 0;
  let changesPending = false;
  let refreshTimer = null;
  let cursor = null;
  let alive = true;
  const pageCache = createPageCache();

  const sourceOf = () => listSourceOf(store.get().nav.view);
  const setBanner = (banner) => store.set({banner});
  const setPage = (page) => store.set({page});
  const setOffset = (offset) => store.set({offset});
  const clearSelection = () => store.set({selection: new Set()});

  function listContext() {
    const {nav, offset, page} = store.get();
    return {
      view: nav.view,
      workspaceId: nav.workspaceId,
      kind: nav.kind,
      mode: nav.mode,
      offset,
      page,
      cursor,
      commands,
      search: services.search.context(),
    };
  }

  function removePageBanner() {
    if (store.get().banner?.source === 'page') {
      setBanner(null);
    }
  }

  function cachedPage(key) {
    return usableCachedPage(pageCache.get(key), knownState, changesPending);
  }

  function cachePage(key, value) {
    if (!changesPending) {
      pageCache.put(key, value);
    }
  }

  function cancelRefreshTimer() {
    if (refreshTimer !== null) {
      clearTimeout(refreshTimer);
      refreshTimer = null;
    }
  }

  function scheduleRefresh() {
    changesPending = true;
    pageCache.clear();
    cancelRefreshTimer();
    refreshTimer = setTimeout(() => {
      refreshTimer = null;
      if (!services.actions.isRunning()) {
        refreshCatalog();
      }
    }, REFRESH_DELAY_MS);
  }

  // The loading flag; when a load ends while a change is owed and no action runs, the owed
  // refresh is scheduled.
  function setLoading(next) {
    const was = store.get().loading;
    store.set({loading: next});
    if (was && !next && changesPending && !services.actions.isRunning()) {
      changesPending = false;
      scheduleRefresh();
    }
  }

  function resetCatalog() {
    const main = services.frame.main;
    store.set({heldHeight: main ? main.offsetHeight : null});
    setLoading(true);
    sourceOf()?.onReset?.(listContext());
    loadGeneration += 1;
    services.actions.closeContextMenu(false);
    services.quick.dropResults();
    pageCache.clear();
    cursor = null;
    store.set((state) => ({
      overview: null,
      selection: new Set(),
      page: null,
      offset: 0,
      resetCounter: state.resetCounter + 1,
    }));
  }

  // Re-reads the overview and as much of the list as is shown; replaces them only when all of it
  // comes from one revision. Two attempts, the second at once after a stale first.
  async function refreshCatalog() {
    pageCache.clear();
    if (store.get().loading) {
      changesPending = true;
      return;
    }
    changesPending = false;
    const G = loadGeneration;
    refreshGeneration += 1;
    const R = refreshGeneration;
    const isCurrent = () => alive && G === loadGeneration && R === refreshGeneration;
    for (let attempt = 1; attempt <= 2; attempt += 1) {
      try {
        const ctx = listContext();
        const source = sourceOf();
        const [fresh, list] = await Promise.all([
          commands.overview(),
          source ? source.reread(ctx, isCurrent) : null,
        ]);
        if (!isCurrent()) {
          return;
        }
        applyRefresh(fresh, list, ctx);
        return;
      } catch (error) {
        if (!isCurrent()) {
          return;
        }
        if (attempt === 1 && errorCode(error) === 'stale_cursor') {
          continue;
        }
        setBanner({cause: error});
        return;
      }
    }
  }

  function applyRefresh(fresh, list, ctx) {
    const pages = list ? list.pages : [];
    if (
      otherSessionOrVersion(fresh, knownState) ||
      pages.some((read) => recordsDifferInSessionOrVersion(read, fresh))
    ) {
      resetCatalog();
      return;
    }
    if (pages.some((read) => read.revision !== fresh.revision)) {
      throw localErrors.resourcesChanging;
    }
    knownState = knownStateOf(fresh);
    if (ctx.view === 'workspace' && pages.length > 0) {
      cachePage(pageCacheKey(ctx.workspaceId, ctx.kind, ctx.mode), pages[0]);
    }
    store.set((state) => ({overview: fresh, refreshCounter: state.refreshCounter + 1}));
    removePageBanner();
    if (pages.length > 0) {
      const joined = joinPages(pages);
      setPage(joined);
      cursor = list.cursor ?? null;
      const keep = new Set(
        joined.items.filter((item) => item.status !== 'permission_denied').map((item) => item.id),
      );
      store.set((state) => ({
        selection: new Set([...state.selection].filter((id) => keep.has(id))),
      }));
    }
  }

  // The list load, run by useCatalogEffects whenever one of its inputs changes; answers its
  // clean-up.
  function runListLoad() {
    if (!shell) {
      return undefined;
    }
    const ctx = listContext();
    const source = sourceOf();
    if (source?.skipLoad?.(ctx)) {
      return undefined;
    }
    const cacheKey =
      ctx.view === 'workspace' ? pageCacheKey(ctx.workspaceId, ctx.kind, ctx.mode) : null;
    if (cacheKey && ctx.offset === 0) {
      const hit = cachedPage(cacheKey);
      if (hit) {
        setPage(hit);
        setLoading(false);
        return undefined;
      }
    }
    loadGeneration += 1;
    const G = loadGeneration;
    const isCurrent = () => alive && G === loadGeneration;
    setLoading(true);
    const request = source ? source.pageRequest(ctx) : null;

    async function readOverviewAndPage() {
      const shownOverview = store.get().overview;
      if (
        ctx.view === 'workspace' &&
        request &&
        shownOverview &&
        shownOverview.workspaces.some((workspace) => workspace.id === ctx.workspaceId)
      ) {
        return [null, await request.run()];
      }
      if (knownState.session !== '') {
        return Promise.all([commands.overview(), request ? request.run() : null]);
      }
      const fresh = await commands.overview();
      if (!isCurrent()) {
        return [fresh, null];
      }
      return [fresh, request ? await request.run() : null];
    }

    function acceptPage(fresh, answer) {
      const next = answer.page;
      if (otherSessionOrVersion(next, knownState)) {
        resetCatalog();
        return;
      }
      if (!fresh && next.revision !== knownState.revision) {
        scheduleRefresh();
      }
      const shown = store.get().page;
      if (
        ctx.offset > 0 &&
        shown &&
        (next.revision !== shown.revision || recordsDifferInSessionOrVersion(next, shown))
      ) {
        setPage(null);
        clearSelection();
        setOffset(0);
        return;
      }
      if (answer.paginationError) {
        throw answer.paginationError;
      }
      cursor = answer.cursor ?? null;
      if (fresh) {
        knownState = {...knownState, revision: next.revision};
      }
      const overviewRevision = (fresh ?? store.get().overview)?.revision;
      if (cacheKey && ctx.offset === 0 && !changesPending && next.revision === overviewRevision) {
        cachePage(cacheKey, next);
      }
      removePageBanner();
      setPage(ctx.offset > 0 && shown ? appendPage(shown, next) : next);
      source?.accepted?.(ctx);
    }

    (async () => {
      try {
        const [fresh, answer] = await readOverviewAndPage();
        if (!isCurrent()) {
          return;
        }
        if (fresh) {
          knownState = knownStateOf(fresh);
          store.set({overview: fresh});
        }
        if (!request) {
          setPage(null);
        } else {
          acceptPage(fresh, answer);
        }
      } catch (error) {
        if (isCurrent() && !source?.loadFailed?.(error, ctx)) {
          setBanner({cause: error, source: 'page'});
        }
      } finally {
        if (isCurrent()) {
          setLoading(false);
        }
      }
    })();

    return () => {
      if (G === loadGeneration) {
        loadGeneration += 1;
      }
      request?.cancel?.();
    };
  }

  // A re-read of the overview alone (scan progress and polling). `strict` (polling) ignores an
  // older revision; otherwise any other revision is a change to refresh.
  async function rereadOverview(strict) {
    const G = loadGeneration;
    const isCurrent = () => alive && G === loadGeneration;
    try {
      const fresh = await commands.overview();
      if (!isCurrent()) {
        return;
      }
      if (otherSessionOrVersion(fresh, knownState)) {
        resetCatalog();
      } else if (fresh.revision === knownState.revision) {
        store.set({overview: fresh});
      } else if (!strict || fresh.revision > knownState.revision) {
        scheduleRefresh();
      }
    } catch (error) {
      if (isCurrent()) {
        setBanner({cause: error});
      }
    }
  }

  // The change events of the back end; answers the clean-up.
  function listen() {
    if (!shell) {
      return undefined;
    }
    const handlers = {
      'catalog-changed': (payload) => {
        if (!payload || otherSessionOrVersion(payload, knownState)) {
          resetCatalog();
        } else if (payload.revision > knownState.revision) {
          changesPending = true;
          pageCache.clear();
          if (!services.actions.isRunning()) {
            scheduleRefresh();
          }
        }
      },
      'scan-progress': () => {
        rereadOverview(false);
      },
      'resource-opened': () => {
        cancelRefreshTimer();
        refreshCatalog();
      },
      'operation-error': (payload) => {
        setBanner({cause: payload});
      },
    };
    return listenAll(handlers, () => alive);
  }

  // Overview polling while a location waits for or runs a scan; restarted with every overview.
  function pollWhile(overview) {
    if (!shell || !overviewNeedsPolling(overview)) {
      return undefined;
    }
    const timer = setInterval(() => rereadOverview(true), POLL_INTERVAL_MS);
    return () => clearInterval(timer);
  }

  // The App's lifetime: answers of a removed App are dropped.
  function mount() {
    alive = true;
    return () => {
      alive = false;
      loadGeneration += 1;
      cancelRefreshTimer();
    };
  }

  return {
    listContext,
    cachedPage,
    resetCatalog,
    scheduleRefresh,
    refreshCatalog,
    cancelRefreshTimer,
    setLoading,
    setBanner,
    advanceLoadGeneration: () => {
      loadGeneration += 1;
    },
    loadGeneration: () => loadGeneration,
    changesPending: () => changesPending,
    knownState: () => knownState,
    forgetCursor: () => {
      cursor = null;
    },
    forgetHeldHeight: () => store.set({heldHeight: null}),
    runListLoad,
    listen,
    pollWhile,
    mount,
  };
}

// The catalogue's effects in the App: the list load whenever one of its inputs changes, the
// change events, the overview polling and the App's lifetime.
export function useCatalogEffects({store, shell, catalog}) {
  const nav = useStoreValue(store, (state) => state.nav);
  const offset = useStoreValue(store, (state) => state.offset);
  const resetCounter = useStoreValue(store, (state) => state.resetCounter);
  const overview = useStoreValue(store, (state) => state.overview);
  const search = useStoreValue(store, (state) => state.search);
  const inputPending = useStoreValue(
    store,
    (state) =>
      state.nav.view === 'search' &&
      (state.search.composing ||
        state.search.typed !== state.search.committed.query ||
        state.search.filter.path !== state.search.committed.path),
  );
  useEffect(
    () => catalog.runListLoad(),
    // The inputs of a list load; everything else is read when it runs.
    [
      catalog,
      shell,
      nav.navCounter,
      nav.view,
      nav.workspaceId,
      nav.kind,
      nav.mode,
      offset,
      resetCounter,
      search.sort,
      search.scope,
      search.committed.query,
      search.committed.path,
      search.filter.from,
      search.filter.to,
      inputPending,
    ],
  );
  useEffect(() => catalog.listen(), [catalog, shell]);
  useEffect(() => catalog.pollWhile(overview), [catalog, shell, overview]);
  useEffect(() => catalog.mount(), [catalog]);
}
