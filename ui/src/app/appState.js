// The App's shared state as it starts, and the values derived from it that several parts read.
// Each area changes its own keys through its operations (app/*.js); components read what they
// draw through useAppState.
import {criteriaKeyOf} from '../search/searchRequest.js';

export const NO_CRITERIA = Object.freeze({query: '', path: ''});
export const NO_FILTER = Object.freeze({from: '', to: '', path: ''});

export const FIRST_QUICK = Object.freeze({
  open: false,
  text: '',
  kind: 'all',
  scope: 'all',
  addMode: false,
  results: [],
  searching: false,
  active: -1,
  defaultIndex: -1,
  composing: false,
  folderError: null,
});

export function initialState({shell, initialView}) {
  return {
    lang: 'zh',
    // Navigation (app/navigation.js).
    nav: {view: initialView, workspaceId: null, mode: 'modified', kind: 'all', navCounter: 0},
    selection: new Set(),
    toast: null,
    reveal: null,
    // What is shown of the library (app/catalog.js).
    overview: null,
    page: null,
    offset: 0,
    loading: shell,
    banner: null,
    resetCounter: 0,
    refreshCounter: 0,
    heldHeight: null,
    // The library actions (app/actions.js).
    busy: false,
    actionForm: null,
    report: null,
    contextMenu: null,
    rescanning: false,
    folderDialog: false,
    pickedLocation: null,
    importSummary: null,
    // The full search view (app/fullSearch.js) and the quick search (app/quickSearch.js).
    search: {
      typed: '',
      committed: NO_CRITERIA,
      sort: 'relevance',
      scope: 'all',
      filter: NO_FILTER,
      composing: false,
      searchedKey: '',
      returnTarget: null,
    },
    quick: FIRST_QUICK,
    // Dragging (app/drops.js, app/rowDrag.js).
    filesDragging: false,
    dropPreparing: false,
    drag: null,
    // The updater (app/updates.js).
    update: {status: null, dismissedVersion: null, overlay: false},
  };
}

// The search view's criteria and whether what it shows is current.
export function searchTerms(state) {
  const {nav, search} = state;
  const inSearch = nav.view === 'search';
  const inputPending =
    inSearch &&
    (search.composing ||
      search.typed !== search.committed.query ||
      search.filter.path !== search.committed.path);
  const criteria = {
    committed: search.committed,
    kind: nav.kind,
    sort: search.sort,
    scope: search.scope,
    workspaceId: nav.workspaceId,
    from: search.filter.from,
    to: search.filter.to,
  };
  const criteriaKey = criteriaKeyOf(criteria);
  const displayStale = inSearch && (inputPending || search.searchedKey !== criteriaKey);
  return {criteria, criteriaKey, inputPending, displayStale};
}

// The scope of a context menu, and of the list's scroll position: a menu opened in another
// scope closes.
export function menuScope(state) {
  const {nav, search} = state;
  return JSON.stringify([
    nav.navCounter,
    nav.view,
    nav.workspaceId,
    nav.kind,
    nav.mode,
    search.sort,
    search.scope,
    search.committed,
    search.filter,
  ]);
}

// The list is settled: not loading, and no search input waiting to be committed.
export function listSettled(state) {
  return !state.loading && !searchTerms(state).inputPending;
}

// Context menus are offered: inside the shell, no action running, no form open, the quick search
// closed, no update being installed and no dropped files being checked.
export function menusAllowed(state, shell) {
  return (
    shell &&
    !state.busy &&
    state.actionForm === null &&
    !state.quick.open &&
    !state.update.overlay &&
    !state.dropPreparing
  );
}

// An action, the action form or dropped files being checked hold the update installation back.
export function updateBlocked(state) {
  return state.busy || state.actionForm !== null || state.dropPreparing;
}

// The committed search text, for highlighting and the search view's title.
export function searchQuery(state) {
  return state.nav.view === 'search' ? state.search.committed.query : '';
}
