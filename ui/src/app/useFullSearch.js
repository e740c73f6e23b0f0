// The full search view's part of App: the typed and the committed criteria, sort, scope and
// filters, composing, the commit timer, the page search held in the lane "page", the return
// target, and the search context that the list load reads (client/listSources.js).
import {useEffect, useRef, useState} from 'react';
import {criteriaKeyOf} from '../search/searchRequest.js';
import {useLatest} from './useSyncedState.js';

export const COMMIT_DELAY_MS = 80;
export const ENTER_AFTER_COMPOSITION_MS = 50;

const NO_CRITERIA = Object.freeze({query: '', path: ''});
export const NO_FILTER = Object.freeze({from: '', to: '', path: ''});

// `client`: the page's command client; `catalogRef`: the App's catalogue engine, set once it is
// made; `compositionEnd`: a ref to the time of the last composition end, shared with the quick
// search.
export function useFullSearch({
  shell,
  nav,
  setNav,
  client,
  catalogRef,
  setSelection,
  showToast,
  compositionEnd,
}) {
  const [typed, setTyped] = useState('');
  const [committed, setCommitted] = useState(NO_CRITERIA);
  const [sort, setSort] = useState('relevance');
  const [scope, setScope] = useState('all');
  const [filter, setFilter] = useState(NO_FILTER);
  const [composing, setComposing] = useState(false);
  const [searchedKey, setSearchedKey] = useState('');
  const [returnTarget, setReturnTarget] = useState(null);
  const commitTimer = useRef(null);
  const heldPageSearch = useRef(null);
  const queryField = useRef(null);

  const inSearch = nav.view === 'search';
  const inputPending =
    inSearch && (composing || typed !== committed.query || filter.path !== committed.path);
  const criteria = {
    committed,
    kind: nav.kind,
    sort,
    scope,
    workspaceId: nav.workspaceId,
    from: filter.from,
    to: filter.to,
  };
  const criteriaKey = criteriaKeyOf(criteria);
  const displayStale = inSearch && (inputPending || searchedKey !== criteriaKey);
  const latest = useLatest({typed, filter, composing});
  const committedRef = useLatest(committed);

  function catalog() {
    return catalogRef.current;
  }

  function cancelCommitTimer() {
    if (commitTimer.current !== null) {
      clearTimeout(commitTimer.current);
      commitTimer.current = null;
    }
  }

  function cancelHeldSearch() {
    if (heldPageSearch.current !== null) {
      client.cancelSearchQuietly('page', heldPageSearch.current);
    }
  }

  // A change that starts a list load shows the loading state from the same drawing on: the list
  // load sets it only after drawing, which showed "No matching resources" for a moment.
  function loadFollows() {
    if (shell) {
      catalog().setLoading(true);
    }
  }

  // `changed`: values set in this same event, not yet rendered.
  function commitSearch(changed = {}) {
    const current = {...latest.current, ...changed};
    if (current.composing) {
      return;
    }
    cancelCommitTimer();
    if (
      current.typed !== committedRef.current.query ||
      current.filter.path !== committedRef.current.path
    ) {
      loadFollows();
    }
    setCommitted({query: current.typed, path: current.filter.path});
    catalog().cursor.current = null;
    catalog().setOffset(0);
    setSelection(new Set());
  }

  // Typing: while input is pending, the search on screen is superseded and the typed criteria are
  // committed 80 ms after the last change (at once when the query is blank).
  useEffect(() => {
    if (!inputPending) {
      return;
    }
    catalog().advanceLoadGeneration();
    cancelHeldSearch();
    cancelCommitTimer();
    if (!composing) {
      commitTimer.current = setTimeout(
        () => commitSearch(),
        typed.trim() !== '' ? COMMIT_DELAY_MS : 0,
      );
    }
    // Runs on these changes only, while input is pending.
  }, [typed, filter.path, composing, nav.view]);

  useEffect(() => cancelCommitTimer, []);

  // The part of the list load's context that belongs to the search.
  const context = {
    criteria,
    criteriaKey,
    inputPending,
    displayStale,
    nextRequestId: () => client.nextSearchRequestId(),
    cancelQuietly: (id) => client.cancelSearchQuietly('page', id),
    holdPageSearch: (id) => {
      heldPageSearch.current = id;
    },
    heldPageSearch: () => heldPageSearch.current,
    releasePageSearch: () => {
      heldPageSearch.current = null;
    },
    accepted: (key) => setSearchedKey(key),
    restartAfterStaleCursor() {
      const engine = catalog();
      engine.cursor.current = null;
      engine.setPage(null);
      setSelection(new Set());
      engine.setOffset(0);
      engine.setBanner(null);
      showToast([
        '资料已更新，正在重新加载搜索结果',
        'Resources changed. Reloading search results.',
      ]);
    },
  };

  const fieldHandlers = {
    onQueryChange(text) {
      catalog().advanceLoadGeneration();
      setSelection(new Set());
      setTyped(text);
    },
    onQueryKeyDown(event) {
      if (event.key !== 'Enter') {
        return;
      }
      if (
        event.nativeEvent.isComposing ||
        latest.current.composing ||
        Date.now() - compositionEnd.current < ENTER_AFTER_COMPOSITION_MS
      ) {
        return;
      }
      commitSearch();
    },
    onQueryCompositionStart() {
      catalog().advanceLoadGeneration();
      setComposing(true);
    },
    onQueryCompositionEnd() {
      compositionEnd.current = Date.now();
      setComposing(false);
    },
    onCompositionStart: () => setComposing(true),
    onCompositionEnd: () => setComposing(false),
  };

  function chooseKind(kind) {
    commitSearch();
    if (kind !== nav.kind) {
      loadFollows();
    }
    setNav((current) => ({...current, kind}));
  }

  function chooseSort(value) {
    commitSearch();
    if (value !== sort) {
      loadFollows();
    }
    setSort(value);
  }

  function chooseScope(value) {
    commitSearch();
    if (value !== scope) {
      loadFollows();
    }
    setScope(value);
  }

  function changeFilter(value) {
    catalog().advanceLoadGeneration();
    setSelection(new Set());
    const previous = latest.current.filter;
    setFilter(value);
    if (value.path === previous.path) {
      if (value.from !== previous.from || value.to !== previous.to) {
        loadFollows();
      }
      commitSearch({filter: value});
    }
  }

  // Navigation resets everything but the sort.
  function resetForNavigation() {
    cancelCommitTimer();
    setTyped('');
    setCommitted(NO_CRITERIA);
    setScope('all');
    setFilter(NO_FILTER);
    setComposing(false);
    setReturnTarget(null);
  }

  // "View all results" of the quick search: the quick text, kind and scope carried over.
  function enterFromQuickSearch({text, kind, scope: quickScope}) {
    if (nav.view !== 'search') {
      setReturnTarget({view: nav.view, workspace: nav.workspaceId, mode: nav.mode, kind: nav.kind});
    }
    cancelCommitTimer();
    setTyped(text);
    setCommitted({query: text, path: ''});
    setScope(quickScope);
    setFilter(NO_FILTER);
    catalog().cursor.current = null;
    catalog().advanceLoadGeneration();
    setNav((current) => ({...current, view: 'search', kind, navCounter: current.navCounter + 1}));
    catalog().setPage(null);
    catalog().setOffset(0);
    setSelection(new Set());
  }

  return {
    typed,
    committed,
    sort,
    scope,
    filter,
    inputPending,
    displayStale,
    returnTarget,
    queryField,
    context,
    // The inputs of the list load beside the engine's own.
    loadInputs: [
      sort,
      scope,
      committed.query,
      committed.path,
      filter.from,
      filter.to,
      inputPending,
    ],
    // The parts of the menu scope.
    scopeParts: [sort, scope, committed, filter],
    fieldHandlers,
    chooseKind,
    chooseSort,
    chooseScope,
    changeFilter,
    resetForNavigation,
    enterFromQuickSearch,
  };
}
