// The App's areas, made once per App: the shared state (store) and each area's operations. An
// area keeps its own working state (generations, timers, flags) inside and reaches the others
// through this object when it is called, never through the components.
import {resourceListSource, searchListSource} from '../client/listSources.js';
import {createActions} from './actions.js';
import {initialState} from './appState.js';
import {createCatalog} from './catalog.js';
import {createDrops} from './drops.js';
import {createFrame, createNotesLink, createToast} from './frame.js';
import {createFullSearch} from './fullSearch.js';
import {createNavigation} from './navigation.js';
import {createQuickSearch} from './quickSearch.js';
import {createRowDrag} from './rowDrag.js';
import {createStore} from './store.js';
import {createUpdates} from './updates.js';

// Where each view's list comes from; views without a list have none.
const LISTS = {
  home: resourceListSource,
  search: searchListSource,
  workspace: resourceListSource,
  favorites: resourceListSource,
};

export function listSourceOf(view) {
  return LISTS[view] ?? null;
}

// `client`: the page's command client (client/commands.js).
export function createServices({shell, client, initialView}) {
  const services = {
    store: createStore(initialState({shell, initialView})),
    shell,
    client,
    commands: client.commands,
    composition: {endedAt: 0},
    frame: createFrame(),
    notes: createNotesLink(),
  };
  services.toast = createToast(services);
  services.catalog = createCatalog(services, listSourceOf);
  services.actions = createActions(services);
  services.search = createFullSearch(services);
  services.quick = createQuickSearch(services);
  services.navigation = createNavigation(services, listSourceOf);
  services.drops = createDrops(services);
  services.updates = createUpdates(services);
  services.rowDrag = createRowDrag(services);
  return services;
}
