// Files dragged from the system onto the window: the highlight of the workspace under the
// pointer, the drop awaited while its files are checked, the import into where it landed, the
// import summary with "Authorize and add", and forgetting a drop. Whether files are dragged or
// being checked is shared state; the awaited drop and its sequence are this area's own.
import {useEffect} from 'react';
import {listenAll} from '../bridge/transport.js';

const NATIVE_TARGET = 'native-drop-target';

// The workspace target at a point of the page: the element there and its nearest ancestor with a
// workspace id.
export function workspaceTargetAt(x, y) {
  const element =
    typeof document.elementFromPoint === 'function' ? document.elementFromPoint(x, y) : null;
  return element ? element.closest('[data-workspace-id]') : null;
}

export function clearHighlight(className) {
  for (const element of document.querySelectorAll(`.${className}`)) {
    element.classList.remove(className);
  }
}

// The native position (physical pixels) as a point of the page.
function pagePoint(payload) {
  const ratio = window.devicePixelRatio || 1;
  return [payload.x / ratio, payload.y / ratio];
}

export function hasUnauthorized(summary) {
  return (
    Boolean(summary) &&
    summary.token !== '' &&
    summary.result.items.some((item) => item.status === 'not_authorized')
  );
}

export function createDrops(services) {
  const {store, commands, shell} = services;
  let awaitedDrop = null;
  let dropSequence = 0;
  let alive = true;

  function banner(error) {
    if (alive) {
      store.set({banner: {cause: error}});
    }
  }

  function forget(token) {
    commands.cancelDrop(token).catch(banner);
  }

  // The drop events while the App is mounted; answers the clean-up.
  function listen() {
    alive = true;
    if (!shell) {
      return () => {
        alive = false;
      };
    }
    const handlers = {
      'files-dragging': (payload) => {
        store.set({filesDragging: true});
        clearHighlight(NATIVE_TARGET);
        workspaceTargetAt(...pagePoint(payload))?.classList.add(NATIVE_TARGET);
      },
      'files-drag-left': () => {
        store.set({filesDragging: false});
        clearHighlight(NATIVE_TARGET);
      },
      'files-drop-started': (payload) => {
        const {nav} = store.get();
        const target = workspaceTargetAt(...pagePoint(payload));
        const landed = target?.getAttribute('data-workspace-id');
        const workspace = landed || (nav.view === 'workspace' ? nav.workspaceId : null);
        dropSequence += 1;
        awaitedDrop = {token: payload.token, workspace, sequence: dropSequence};
        store.set({dropPreparing: true, importSummary: null, filesDragging: false});
        clearHighlight(NATIVE_TARGET);
      },
      'files-dropped': (payload) => {
        const awaited = awaitedDrop;
        if (!awaited || awaited.token !== payload.token) {
          return;
        }
        awaitedDrop = null;
        store.set({dropPreparing: false, filesDragging: false});
        clearHighlight(NATIVE_TARGET);
        const current = () => alive && awaited.sequence === dropSequence;
        commands.importDrop(awaited.token, awaited.workspace, false, store.get().lang).then(
          (result) => {
            if (current()) {
              store.set({
                importSummary: {token: awaited.token, workspace: awaited.workspace, result},
              });
              services.catalog.scheduleRefresh();
            }
          },
          (error) => {
            if (current()) {
              banner(error);
            }
          },
        );
      },
      'operation-error': () => store.set({dropPreparing: false}),
    };
    const stopListening = listenAll(handlers, () => alive);
    return () => {
      alive = false;
      clearHighlight(NATIVE_TARGET);
      stopListening();
    };
  }

  function cancelDrop() {
    const awaited = awaitedDrop;
    awaitedDrop = null;
    dropSequence += 1;
    store.set({dropPreparing: false});
    if (awaited) {
      forget(awaited.token);
    }
  }

  async function authorizeAndAdd() {
    const summary = store.get().importSummary;
    if (!hasUnauthorized(summary)) {
      return;
    }
    const result = await services.actions.runAction(() =>
      commands.importDrop(summary.token, summary.workspace, true, store.get().lang),
    );
    if (!result) {
      return;
    }
    services.actions.setImportSummary((shown) => {
      if (!shown || shown.token !== summary.token) {
        return shown;
      }
      const kept = shown.result.items.filter((item) => item.status !== 'not_authorized');
      return {...shown, result: {items: kept.concat(result.items)}};
    });
  }

  function closeSummary() {
    const summary = store.get().importSummary;
    if (!summary) {
      return;
    }
    if (hasUnauthorized(summary) && services.actions.isRunning()) {
      return;
    }
    store.set({importSummary: null});
    if (summary.token !== '') {
      forget(summary.token);
    }
  }

  return {listen, cancelDrop, authorizeAndAdd, closeSummary};
}

export function useDropEvents({drops}) {
  useEffect(() => drops.listen(), [drops]);
}
