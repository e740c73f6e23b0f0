// The full search view: the typed and the committed criteria, sort, scope and filters,
// composing, the commit timer, the page search held in the lane "page", the return target, and
// the search context that the list load reads (client/listSources.js). The criteria are shared
// state (`search`); the timer and the held page search are this area's own.
import {useEffect} from 'react';
import {NO_CRITERIA, NO_FILTER, searchTerms} from './appState.js';
import {useStoreValue} from './store.js';

export const COMMIT_DELAY_MS = 80;
export const ENTER_AFTER_COMPOSITION_MS = 50;

export function createFullSearch(services) {
  const {store, client, shell} = services;
  let commitTimer = null;
  let heldPageSearch = null;
  // The query field, for the focus on arrival and after a folder pick.
  let queryField = null;

  const search = () => store.get().search;
  const setSearch = (patch) => store.set((state) => ({search: {...state.search, ...patch}}));
  const clearSelection = () => store.set({selection: new Set()});

  function cancelCommitTimer() {
    if (commitTimer !== null) {
      clearTimeout(commitTimer);
      commitTimer = null;
    }
  }

  function cancelHeldSearch() {
    if (heldPageSearch !== null) {
      client.cancelSearchQuietly('page', heldPageSearch);
    }
  }

  // A change that starts a list load shows the loading state from the same drawing on: the list
  // load sets it only after drawing, which showed "No matching resources" for a moment.
  function loadFollows() {
    if (shell) {
      services.catalog.setLoading(true);
    }
  }

  // `changed`: values set in this same event ({filter}).
  function commitSearch(changed = {}) {
    const {typed, filter, composing, committed} = {...search(), ...changed};
    if (composing) {
      return;
    }
    cancelCommitTimer();
    if (typed !== committed.query || filter.path !== committed.path) {
      loadFollows();
    }
    setSearch({committed: {query: typed, path: filter.path}});
    services.catalog.forgetCursor();
    store.set({offset: 0});
    clearSelection();
  }

  // Typing: while input is pending, the search on screen is superseded and the typed criteria are
  // committed 80 ms after the last change (at once when the query is blank).
  function typingChanged() {
    if (!searchTerms(store.get()).inputPending) {
      return;
    }
    const {typed, composing} = search();
    services.catalog.advanceLoadGeneration();
    cancelHeldSearch();
    cancelCommitTimer();
    if (!composing) {
      commitTimer = setTimeout(() => commitSearch(), typed.trim() !== '' ? COMMIT_DELAY_MS : 0);
    }
  }

  // The part of the list load's context that belongs to the search.
  function context() {
    const {criteria, criteriaKey, inputPending, displayStale} = searchTerms(store.get());
    return {
      criteria,
      criteriaKey,
      inputPending,
      displayStale,
      nextRequestId: () => client.nextSearchRequestId(),
      cancelQuietly: (id) => client.cancelSearchQuietly('page', id),
      holdPageSearch: (id) => {
        heldPageSearch = id;
      },
      heldPageSearch: () => heldPageSearch,
      releasePageSearch: () => {
        heldPageSearch = null;
      },
      accepted: (key) => setSearch({searchedKey: key}),
      restartAfterStaleCursor() {
        services.catalog.forgetCursor();
        store.set({page: null, selection: new Set(), offset: 0, banner: null});
        services.toast.show([
          '资料已更新，正在重新加载搜索结果',
          'Resources changed. Reloading search results.',
        ]);
      },
    };
  }

  const fieldHandlers = {
    onQueryChange(text) {
      services.catalog.advanceLoadGeneration();
      clearSelection();
      setSearch({typed: text});
    },
    onQueryKeyDown(event) {
      if (event.key !== 'Enter') {
        return;
      }
      if (
        event.nativeEvent.isComposing ||
        search().composing ||
        Date.now() - services.composition.endedAt < ENTER_AFTER_COMPOSITION_MS
      ) {
        return;
      }
      commitSearch();
    },
    onQueryCompositionStart() {
      services.catalog.advanceLoadGeneration();
      setSearch({composing: true});
    },
    onQueryCompositionEnd() {
      services.composition.endedAt = Date.now();
      setSearch({composing: false});
    },
    onCompositionStart: () => setSearch({composing: true}),
    onCompositionEnd: () => setSearch({composing: false}),
  };

  function chooseKind(kind) {
    commitSearch();
    if (kind !== store.get().nav.kind) {
      loadFollows();
    }
    store.set((state) => ({nav: {...state.nav, kind}}));
  }

  function chooseSort(value) {
    commitSearch();
    if (value !== search().sort) {
      loadFollows();
    }
    setSearch({sort: value});
  }

  function chooseScope(value) {
    commitSearch();
    if (value !== search().scope) {
      loadFollows();
    }
    setSearch({scope: value});
  }

  function changeFilter(value) {
    services.catalog.advanceLoadGeneration();
    clearSelection();
    const previous = search().filter;
    setSearch({filter: value});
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
    setSearch({
      typed: '',
      committed: NO_CRITERIA,
      scope: 'all',
      filter: NO_FILTER,
      composing: false,
      returnTarget: null,
    });
  }

  // "View all results" of the quick search: the quick text, kind and scope carried over.
  function enterFromQuickSearch({text, kind, scope}) {
    const {nav} = store.get();
    if (nav.view !== 'search') {
      setSearch({
        returnTarget: {view: nav.view, workspace: nav.workspaceId, mode: nav.mode, kind: nav.kind},
      });
    }
    cancelCommitTimer();
    setSearch({typed: text, committed: {query: text, path: ''}, scope, filter: NO_FILTER});
    services.catalog.forgetCursor();
    services.catalog.advanceLoadGeneration();
    store.set((state) => ({
      nav: {...state.nav, view: 'search', kind, navCounter: state.nav.navCounter + 1},
      page: null,
      offset: 0,
      selection: new Set(),
    }));
  }

  return {
    attachQueryField: (element) => {
      queryField = element;
    },
    focusQueryField: () => queryField?.focus({preventScroll: true}),
    context,
    fieldHandlers,
    chooseKind,
    chooseSort,
    chooseScope,
    changeFilter,
    resetForNavigation,
    enterFromQuickSearch,
    typingChanged,
    cancelCommitTimer,
  };
}

// The commit timer follows typing in the search view.
export function useFullSearchEffects({store, search}) {
  const typed = useStoreValue(store, (state) => state.search.typed);
  const path = useStoreValue(store, (state) => state.search.filter.path);
  const composing = useStoreValue(store, (state) => state.search.composing);
  const view = useStoreValue(store, (state) => state.nav.view);
  useEffect(() => search.typingChanged(), [search, typed, path, composing, view]);
  useEffect(() => search.cancelCommitTimer, [search]);
}
