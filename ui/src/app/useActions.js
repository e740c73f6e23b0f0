// The library actions of App: the action runner (one action at a time, busy state, toast,
// banner, refresh after success), single changes and per-item batches, the context menus and the
// resource operations. Everything the user changes goes through here.
import {useEffect, useRef, useState} from 'react';
import {runBatch} from '../actions/batch.js';
import {menuItemsFor} from '../actions/contextMenuItems.js';
import {menuAnchor} from '../components/menuAnchor.js';
import {useLatest, useSyncedState} from './useSyncedState.js';

export const BATCH_TYPES = new Set(['link', 'transfer']);

export function useActions({
  shell,
  lang,
  commands,
  catalog,
  nav,
  navigate,
  actionRunning,
  showToast,
  menuScope,
  menusBlocked,
  listSettled,
  installStarting,
  quickRef,
}) {
  const [busy, setBusy] = useState(false);
  const [actionForm, setActionFormState] = useState(null);
  const [report, setReport] = useState(null);
  const [contextMenu, setContextMenu, contextMenuRef] = useSyncedState(null);
  const [rescanning, setRescanning] = useState(false);
  const [folderDialog, setFolderDialog] = useState(false);
  const [pickedLocation, setPickedLocation] = useState(null);
  const [importSummary, setImportSummary] = useState(null);
  const rescanRunning = useRef(false);
  const opening = useRef(new Set());
  const latest = useLatest({lang, nav, page: catalog.page, overview: catalog.overview});

  // Runs one action; a second one started meanwhile is refused without a word.
  async function runAction(work, text = null, refresh = true) {
    if (actionRunning.current || installStarting.current) {
      return undefined;
    }
    actionRunning.current = true;
    setBusy(true);
    catalog.setBanner(null);
    const G = catalog.loadGeneration.current;
    try {
      const result = await work();
      if (text) {
        showToast(text);
      }
      if (refresh && G === catalog.loadGeneration.current && result !== null && result !== false) {
        catalog.cancelRefreshTimer();
        catalog.refreshCatalog();
      }
      return result;
    } catch (error) {
      catalog.setBanner({cause: error});
      return undefined;
    } finally {
      actionRunning.current = false;
      setBusy(false);
      if (catalog.changesPending.current) {
        catalog.scheduleRefresh();
      }
    }
  }

  function runMutation(mutation, text = null) {
    return runAction(() => commands.mutate(mutation), text);
  }

  function setActionForm(record) {
    catalog.setBanner(null);
    setActionFormState(record);
  }

  function itemName(id) {
    const item = latest.current.page?.items.find((candidate) => candidate.id === id);
    return item && item.status !== 'permission_denied' ? item.name : null;
  }

  // The action form's save and the drop of rows on a workspace.
  async function submitMutation(mutation) {
    if (BATCH_TYPES.has(mutation.type) && mutation.resource_ids.length > 1) {
      const result = await runAction(() => runBatch(commands.mutate, mutation, itemName));
      if (result) {
        setReport(result);
        setActionFormState(null);
      }
      return;
    }
    const answer = await runMutation(mutation, ['已保存', 'Saved']);
    if (answer === undefined) {
      return;
    }
    setActionFormState(null);
    const current = latest.current.nav;
    if (
      mutation.type === 'delete_workspace' &&
      current.view === 'workspace' &&
      current.workspaceId === mutation.id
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
    const quick = quickRef?.current;
    const current = latest.current.nav;
    if (
      quick?.addMode &&
      current.view === 'workspace' &&
      current.workspaceId &&
      item.kind !== 'workspace'
    ) {
      if (!(item.workspace_ids ?? []).includes(current.workspaceId)) {
        runMutation({type: 'link', workspace_id: current.workspaceId, resource_ids: [item.id]}, [
          '已加入工作区',
          'Added to workspace',
        ]);
      }
      return;
    }
    if (item.kind === 'workspace') {
      navigate('workspace', item.id);
      return;
    }
    if (opening.current.has(item.id)) {
      return;
    }
    opening.current.add(item.id);
    quick?.dismiss();
    catalog.setBanner(null);
    commands
      .open(item.id)
      .catch((error) => catalog.setBanner({cause: error}))
      .finally(() => opening.current.delete(item.id));
  }

  const toggleFavorite = (item) =>
    runMutation({type: 'favorite', id: item.id, value: !item.favorite});
  const reveal = (item) => runAction(() => commands.reveal(item.id), null, false);
  // A relink that went through says so; a cancelled one (false) says nothing.
  async function relink(item) {
    const relinked = await runAction(() => commands.relink(item.id, latest.current.lang));
    if (relinked === true) {
      showToast(['已重新指向', 'Reference repaired']);
    }
    return relinked;
  }

  function removeFromWorkspace(ids) {
    return runMutation(
      {type: 'unlink', workspace_id: latest.current.nav.workspaceId, resource_ids: ids},
      ['已移除关联，原件保留', 'References removed. Originals retained.'],
    );
  }

  async function pickFiles() {
    const workspaceId = latest.current.nav.workspaceId;
    const result = await runAction(() => commands.pickFiles(workspaceId, latest.current.lang));
    if (result) {
      setImportSummary({token: '', workspace: workspaceId, result});
    }
  }

  async function rescanLocations() {
    if (rescanRunning.current || actionRunning.current || installStarting.current) {
      return;
    }
    rescanRunning.current = true;
    setRescanning(true);
    catalog.setBanner(null);
    try {
      await commands.rescan();
    } catch (error) {
      catalog.setBanner({cause: error});
    } finally {
      rescanRunning.current = false;
      setRescanning(false);
    }
  }

  // Asks for a managed location with the folder dialog. `onFailed`, when given, takes a failure
  // instead of the banner; `afterPick` runs when the dialog has closed.
  async function pickLocation(suggestion = null, {onFailed, afterPick} = {}) {
    if (!shell || actionRunning.current || installStarting.current) {
      return;
    }
    setFolderDialog(true);
    try {
      const work = () => commands.pickRoot(latest.current.lang, suggestion ?? null);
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
        setPickedLocation(id);
      }
    } finally {
      setFolderDialog(false);
      afterPick?.();
    }
  }

  // Context menus.
  const menusAllowed = shell && !busy && actionForm === null && !menusBlocked;

  function openContextMenu(event, target) {
    if (!menusAllowed) {
      return;
    }
    event.preventDefault();
    setContextMenu({target, anchor: menuAnchor(event), scope: menuScope});
  }

  function closeContextMenu(refocus = true) {
    const trigger = contextMenuRef.current?.anchor.trigger;
    setContextMenu(null);
    if (refocus && trigger && trigger.isConnected) {
      trigger.focus({preventScroll: true});
    }
  }

  // A menu stays only while menus are allowed, in its own scope and while its target exists.
  useEffect(() => {
    if (!contextMenu) {
      return;
    }
    const {target, scope} = contextMenu;
    const exists =
      target.kind === 'workspace'
        ? Boolean(catalog.overview?.workspaces.some((workspace) => workspace.id === target.id))
        : listSettled &&
          Boolean(
            catalog.page?.items.some(
              (item) => item.id === target.id && item.status === target.status,
            ),
          );
    if (!menusAllowed || scope !== menuScope || !exists) {
      closeContextMenu(scope === menuScope);
    }
  });

  const operations = {
    openForm: setActionForm,
    toggleFavorite,
    reveal,
    relink,
    removeFromWorkspace,
    activateResource,
  };

  const menu = contextMenu && {
    ...contextMenu,
    ...menuItemsFor(contextMenu.target, {
      lang,
      view: nav.view,
      page: catalog.page,
      overview: catalog.overview,
      operations,
    }),
  };

  return {
    busy,
    actionRunning,
    runAction,
    runMutation,
    submitMutation,
    actionForm,
    setActionForm,
    closeActionForm: () => setActionForm(null),
    report,
    closeReport: () => setReport(null),
    contextMenu: menu,
    menusAllowed,
    openContextMenu,
    closeContextMenu,
    rescanning,
    folderDialog,
    pickedLocation,
    importSummary,
    setImportSummary,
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
