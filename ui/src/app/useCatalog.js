// The consistency engine of App: what the interface shows of the library and how it follows the
// back end. It holds the known catalogue state, the load and refresh generations, the list load,
// the full reset, the debounced refresh with its two attempts, the workspace page cache, the
// change events and the overview polling. All of it is App's state; the hook only groups it.
import {useCallback, useEffect, useRef} from 'react';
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
import {useLatest, useSyncedState} from './useSyncedState.js';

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

export function useCatalog({
  shell,
  commands,
  nav,
  listSource,
  listInputs = [],
  listContextExtras = null,
  setSelection,
  actionRunning,
  mainRef,
  onReset,
}) {
  const [overview, setOverview, overviewRef] = useSyncedState(null);
  const [page, setPage, pageRef] = useSyncedState(null);
  const [offset, setOffset, offsetRef] = useSyncedState(0);
  const [loading, setLoadingState, loadingRef] = useSyncedState(shell);
  const [banner, setBanner, bannerRef] = useSyncedState(null);
  const [resetCounter, setResetCounter] = useSyncedState(0);
  const [refreshCounter, setRefreshCounter] = useSyncedState(0);
  const [heldHeight, setHeldHeight] = useSyncedState(null);

  const knownState = useRef(EMPTY_KNOWN_STATE);
  const loadGeneration = useRef(0);
  const refreshGeneration = useRef(0);
  const changesPending = useRef(false);
  const refreshTimer = useRef(null);
  const pageCache = useRef(null);
  if (pageCache.current === null) {
    pageCache.current = createPageCache();
  }
  const cursor = useRef(null);
  const alive = useRef(true);

  const navRef = useLatest(nav);
  const sourceRef = useLatest(listSource);
  const onResetRef = useLatest(onReset);
  const extrasRef = useLatest(listContextExtras);

  function listContext() {
    const current = navRef.current;
    return {
      view: current.view,
      workspaceId: current.workspaceId,
      kind: current.kind,
      mode: current.mode,
      offset: offsetRef.current,
      page: pageRef.current,
      cursor: cursor.current,
      commands,
      ...extrasRef.current,
    };
  }

  function removePageBanner() {
    if (bannerRef.current && bannerRef.current.source === 'page') {
      setBanner(null);
    }
  }

  function cachedPage(key) {
    return usableCachedPage(pageCache.current.get(key), knownState.current, changesPending.current);
  }

  function cachePage(key, value) {
    if (!changesPending.current) {
      pageCache.current.put(key, value);
    }
  }

  function cancelRefreshTimer() {
    if (refreshTimer.current !== null) {
      clearTimeout(refreshTimer.current);
      refreshTimer.current = null;
    }
  }

  function scheduleRefresh() {
    changesPending.current = true;
    pageCache.current.clear();
    cancelRefreshTimer();
    refreshTimer.current = setTimeout(() => {
      refreshTimer.current = null;
      if (!actionRunning.current) {
        refreshCatalog();
      }
    }, REFRESH_DELAY_MS);
  }

  // The loading flag; when a load ends while a change is owed and no action runs, the owed
  // refresh is scheduled.
  function setLoading(next) {
    const was = loadingRef.current;
    setLoadingState(next);
    if (was && !next && changesPending.current && !actionRunning.current) {
      changesPending.current = false;
      scheduleRefresh();
    }
  }

  function resetCatalog() {
    const main = mainRef.current;
    setHeldHeight(main ? main.offsetHeight : null);
    setLoading(true);
    sourceRef.current?.onReset?.(listContext());
    loadGeneration.current += 1;
    onResetRef.current?.();
    pageCache.current.clear();
    cursor.current = null;
    setOverview(null);
    setSelection(new Set());
    setPage(null);
    setOffset(0);
    setResetCounter((count) => count + 1);
  }

  // Re-reads the overview and as much of the list as is shown; replaces them only when all of it
  // comes from one revision. Two attempts, the second at once after a stale first.
  async function refreshCatalog() {
    pageCache.current.clear();
    if (loadingRef.current) {
      changesPending.current = true;
      return;
    }
    changesPending.current = false;
    const G = loadGeneration.current;
    refreshGeneration.current += 1;
    const R = refreshGeneration.current;
    const isCurrent = () =>
      alive.current && G === loadGeneration.current && R === refreshGeneration.current;
    for (let attempt = 1; attempt <= 2; attempt += 1) {
      try {
        const ctx = listContext();
        const source = sourceRef.current;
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
      otherSessionOrVersion(fresh, knownState.current) ||
      pages.some((read) => recordsDifferInSessionOrVersion(read, fresh))
    ) {
      resetCatalog();
      return;
    }
    if (pages.some((read) => read.revision !== fresh.revision)) {
      throw localErrors.resourcesChanging;
    }
    knownState.current = knownStateOf(fresh);
    if (ctx.view === 'workspace' && pages.length > 0) {
      cachePage(pageCacheKey(ctx.workspaceId, ctx.kind, ctx.mode), pages[0]);
    }
    setOverview(fresh);
    setRefreshCounter((count) => count + 1);
    removePageBanner();
    if (pages.length > 0) {
      const joined = joinPages(pages);
      setPage(joined);
      cursor.current = list.cursor ?? null;
      const keep = new Set(
        joined.items.filter((item) => item.status !== 'permission_denied').map((item) => item.id),
      );
      setSelection((selected) => new Set([...selected].filter((id) => keep.has(id))));
    }
  }

  // The list load: runs whenever one of its inputs changes.
  useEffect(() => {
    if (!shell) {
      return undefined;
    }
    const ctx = listContext();
    const source = sourceRef.current;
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
    loadGeneration.current += 1;
    const G = loadGeneration.current;
    const isCurrent = () => alive.current && G === loadGeneration.current;
    setLoading(true);
    const request = source ? source.pageRequest(ctx) : null;

    async function readOverviewAndPage() {
      const shownOverview = overviewRef.current;
      if (
        ctx.view === 'workspace' &&
        request &&
        shownOverview &&
        shownOverview.workspaces.some((workspace) => workspace.id === ctx.workspaceId)
      ) {
        return [null, await request.run()];
      }
      if (knownState.current.session !== '') {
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
      if (otherSessionOrVersion(next, knownState.current)) {
        resetCatalog();
        return;
      }
      if (!fresh && next.revision !== knownState.current.revision) {
        scheduleRefresh();
      }
      const shown = pageRef.current;
      if (
        ctx.offset > 0 &&
        shown &&
        (next.revision !== shown.revision || recordsDifferInSessionOrVersion(next, shown))
      ) {
        setPage(null);
        setSelection(new Set());
        setOffset(0);
        return;
      }
      if (answer.paginationError) {
        throw answer.paginationError;
      }
      cursor.current = answer.cursor ?? null;
      if (fresh) {
        knownState.current = {...knownState.current, revision: next.revision};
      }
      const overviewRevision = (fresh ?? overviewRef.current)?.revision;
      if (
        cacheKey &&
        ctx.offset === 0 &&
        !changesPending.current &&
        next.revision === overviewRevision
      ) {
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
          knownState.current = knownStateOf(fresh);
          setOverview(fresh);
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
      if (G === loadGeneration.current) {
        loadGeneration.current += 1;
      }
      request?.cancel?.();
    };
    // The inputs of a list load; everything else is read when it runs.
  }, [
    shell,
    nav.navCounter,
    nav.view,
    nav.workspaceId,
    nav.kind,
    nav.mode,
    offset,
    resetCounter,
    ...listInputs,
  ]);

  // The change events of the back end.
  useEffect(() => {
    if (!shell) {
      return undefined;
    }
    const handlers = {
      'catalog-changed': (payload) => {
        if (!payload || otherSessionOrVersion(payload, knownState.current)) {
          resetCatalog();
        } else if (payload.revision > knownState.current.revision) {
          changesPending.current = true;
          pageCache.current.clear();
          if (!actionRunning.current) {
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
    return listenAll(handlers, () => alive.current);
  }, [shell]);

  // A re-read of the overview alone (scan progress and polling). `strict` (polling) ignores an
  // older revision; otherwise any other revision is a change to refresh.
  async function rereadOverview(strict) {
    const G = loadGeneration.current;
    const isCurrent = () => alive.current && G === loadGeneration.current;
    try {
      const fresh = await commands.overview();
      if (!isCurrent()) {
        return;
      }
      const known = knownState.current;
      if (otherSessionOrVersion(fresh, known)) {
        resetCatalog();
      } else if (fresh.revision === known.revision) {
        setOverview(fresh);
      } else if (!strict || fresh.revision > known.revision) {
        scheduleRefresh();
      }
    } catch (error) {
      if (isCurrent()) {
        setBanner({cause: error});
      }
    }
  }

  // Overview polling while a location waits for or runs a scan; restarted with every overview.
  useEffect(() => {
    if (!shell || !overviewNeedsPolling(overview)) {
      return undefined;
    }
    const timer = setInterval(() => rereadOverview(true), POLL_INTERVAL_MS);
    return () => clearInterval(timer);
  }, [shell, overview]);

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
      loadGeneration.current += 1;
      cancelRefreshTimer();
    };
  }, []);

  const advanceLoadGeneration = useCallback(() => {
    loadGeneration.current += 1;
  }, []);

  return {
    overview,
    page,
    setPage,
    offset,
    setOffset,
    loading,
    setLoading,
    banner,
    setBanner,
    resetCounter,
    refreshCounter,
    heldHeight,
    setHeldHeight,
    cursor,
    knownState,
    loadGeneration,
    changesPending,
    advanceLoadGeneration,
    cachedPage,
    resetCatalog,
    scheduleRefresh,
    refreshCatalog,
    cancelRefreshTimer,
    listContext,
  };
}
