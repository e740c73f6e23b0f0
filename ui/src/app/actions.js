// The library actions: the action runner (one action at a time, busy state, toast, banner,
// refresh after success), single changes and per-item batches, the context menus and the
// resource operations. Everything the user changes goes through here. The busy state, the open
// form, the batch report, the menu, the rescanning and folder-dialog flags, the picked location
// and the import summary are shared state; the action flag and the opens in flight are this
// area's own.
import {useEffect} from 'react';
import {runBatch} from '../actions/batch.js';
import {menuAnchor} from '../components/menuAnchor.js';
import {listSettled, menuScope, menusAllowed} from './appState.js';

export const BATCH_TYPES = new Set(['link', 'transfer']);

export function createActions(services) {
  const {store, commands, shell} = services;
  let running = false;
  let rescanRunning = false;
  const opening = new Set();

  const setBanner = (banner) => store.set({banner});
  const state = () => store.get();
  const refused = () => running || services.updates.installStarting();

  // Runs one action; a second one started meanwhile is refused without a word.
  async function runAction(work, text = null, refresh = true) {
    if (refused()) {
      return undefined;
    }
    const {catalog} = services;
    running = true;
    store.set({busy: true});
    setBanner(null);
    const G = catalog.loadGeneration();
    try {
      const result = await work();
      if (text) {
        services.toast.show(text);
      }
      if (refresh && G === catalog.loadGeneration() && result !== null && result !== false) {
        catalog.cancelRefreshTimer();
        catalog.refreshCatalog();
      }
      return result;
    } catch (error) {
      setBanner({cause: error});
      return undefined;
    } finally {
      running = false;
      store.set({busy: false});
      if (catalog.changesPending()) {
        catalog.scheduleRefresh();
      }
    }
  }

  function runMutation(mutation, text = null) {
    return runAction(() => commands.mutate(mutation), text);
  }

  function setActionForm(record) {
    setBanner(null);
    store.set({actionForm: record});
  }

  function itemName(id) {
    const item = state().page?.items.find((candidate) => candidate.id === id);
    return item && item.status !== 'permission_denied' ? item.name : null;
  }

  // The action form's save and the drop of rows on a workspace.
  async function submitMutation(mutation) {
    if (BATCH_TYPES.has(mutation.type) && mutation.resource_ids.length > 1) {
      const result = await runAction(() => runBatch(commands.mutate, mutation, itemName));
      if (result) {
        store.set({report: result, actionForm: null});
      }
      return;
    }
    const answer = await runMutation(mutation, ['已保存', 'Saved']);
    if (answer === undefined) {
      return;
    }
    store.set({actionForm: null});
    const {nav} = state();
    const {navigate} = services.navigation;
    if (
      mutation.type === 'delete_workspace' &&
      nav.view === 'workspace' &&
      nav.workspaceId === mutation.id
    ) {
      navigate('workspaces');
    } else if (
      mutation.type === 'create_workspace' &&
      mutation.resource_ids?.length > 0 &&
      answer &&
      answer.id
    ) {
      navigate('workspace', answer.id);
    }
  }

  // A workspace opens its view; in the quick search's add mode a file not yet in the shown
  // workspace is linked to it; anything else is opened with the system, once at a time.
  function activateResource(item) {
    const {nav, quick} = state();
    if (quick.addMode && nav.view === 'workspace' && nav.workspaceId && item.kind !== 'workspace') {
      if (!(item.workspace_ids ?? []).includes(nav.workspaceId)) {
        runMutation({type: 'link', workspace_id: nav.workspaceId, resource_ids: [item.id]}, [
          '已加入工作区',
          'Added to workspace',
        ]);
      }
      return;
    }
    if (item.kind === 'workspace') {
      services.navigation.navigate('workspace', item.id);
      return;
    }
    if (opening.has(item.id)) {
      return;
    }
    opening.add(item.id);
    services.quick.dismiss();
    setBanner(null);
    commands
      .open(item.id)
      .catch((error) => setBanner({cause: error}))
      .finally(() => opening.delete(item.id));
  }

  const toggleFavorite = (item) =>
    runMutation({type: 'favorite', id: item.id, value: !item.favorite});
  const reveal = (item) => runAction(() => commands.reveal(item.id), null, false);

  // A relink that went through says so; a cancelled one (false) says nothing.
  async function relink(item) {
    const relinked = await runAction(() => commands.relink(item.id, state().lang));
    if (relinked === true) {
      services.toast.show(['已重新指向', 'Reference repaired']);
    }
    return relinked;
  }

  function removeFromWorkspace(ids) {
    return runMutation({type: 'unlink', workspace_id: state().nav.workspaceId, resource_ids: ids}, [
      '已移除关联，原件保留',
      'References removed. Originals retained.',
    ]);
  }

  async function pickFiles() {
    const {nav, lang} = state();
    const workspaceId = nav.workspaceId;
    const result = await runAction(() => commands.pickFiles(workspaceId, lang));
    if (result) {
      store.set({importSummary: {token: '', workspace: workspaceId, result}});
    }
  }

  async function rescanLocations() {
    if (rescanRunning || refused()) {
      return;
    }
    rescanRunning = true;
    store.set({rescanning: true});
    setBanner(null);
    try {
      await commands.rescan();
    } catch (error) {
      setBanner({cause: error});
    } finally {
      rescanRunning = false;
      store.set({rescanning: false});
    }
  }

  // Asks for a managed location with the folder dialog. `onFailed`, when given, takes a failure
  // instead of the banner; `afterPick` runs when the dialog has closed.
  async function pickLocation(suggestion = null, {onFailed, afterPick} = {}) {
    if (!shell || refused()) {
      return;
    }
    store.set({folderDialog: true});
    try {
      const work = () => commands.pickRoot(state().lang, suggestion ?? null);
      const id = await runAction(
        onFailed
          ? () =>
              work().catch((error) => {
                onFailed(error);
                return null;
              })
          : work,
      );
      if (id) {
        store.set({pickedLocation: id});
      }
    } finally {
      store.set({folderDialog: false});
      afterPick?.();
    }
  }

  function openContextMenu(event, target) {
    if (!menusAllowed(state(), shell)) {
      return;
    }
    event.preventDefault();
    store.set({contextMenu: {target, anchor: menuAnchor(event), scope: menuScope(state())}});
  }

  function closeContextMenu(refocus = true) {
    const trigger = state().contextMenu?.anchor.trigger;
    store.set({contextMenu: null});
    if (refocus && trigger && trigger.isConnected) {
      trigger.focus({preventScroll: true});
    }
  }

  // A menu stays only while menus are allowed, in its own scope and while its target exists.
  function checkContextMenu() {
    const current = state();
    const {contextMenu} = current;
    if (!contextMenu) {
      return;
    }
    const {target, scope} = contextMenu;
    const exists =
      target.kind === 'workspace'
        ? Boolean(current.overview?.workspaces.some((workspace) => workspace.id === target.id))
        : listSettled(current) &&
          Boolean(
            current.page?.items.some(
              (item) => item.id === target.id && item.status === target.status,
            ),
          );
    const inScope = scope === menuScope(current);
    if (!menusAllowed(current, shell) || !inScope || !exists) {
      closeContextMenu(inScope);
    }
  }

  return {
    isRunning: () => running,
    runAction,
    runMutation,
    submitMutation,
    setActionForm,
    closeActionForm: () => setActionForm(null),
    closeReport: () => store.set({report: null}),
    setImportSummary: (change) =>
      store.set((current) => ({
        importSummary: typeof change === 'function' ? change(current.importSummary) : change,
      })),
    openContextMenu,
    closeContextMenu,
    checkContextMenu,
    activateResource,
    toggleFavorite,
    reveal,
    relink,
    removeFromWorkspace,
    pickFiles,
    rescanLocations,
    pickLocation,
  };
}

// A context menu closes by itself once it no longer applies (checked at every change).
export function useContextMenuGuard({store, actions}) {
  useEffect(() => store.subscribe(actions.checkContextMenu), [store, actions]);
}
