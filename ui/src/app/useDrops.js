// Files dragged from the system onto the window: the highlight of the workspace under the
// pointer, the drop awaited while its files are checked, the import into where it landed, the
// import summary with "Authorize and add", and forgetting a drop.
import {useEffect, useRef, useState} from 'react';
import {listenAll} from '../bridge/transport.js';
import {useLatest} from './useSyncedState.js';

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

// `actionsRef`: the actions (runAction, importSummary and its setter, the action flag), set once
// they are made; `catalogRef`: the banner and scheduleRefresh.
export function useDrops({shell, commands, lang, nav, actionsRef, catalogRef}) {
  const [filesDragging, setFilesDragging] = useState(false);
  const [dropPreparing, setDropPreparing] = useState(false);
  const awaitedDrop = useRef(null);
  const dropSequence = useRef(0);
  const alive = useRef(true);
  const latest = useLatest({lang, nav});

  function banner(error) {
    if (alive.current) {
      catalogRef.current.setBanner({cause: error});
    }
  }

  function forget(token) {
    commands.cancelDrop(token).catch(banner);
  }

  useEffect(() => {
    alive.current = true;
    if (!shell) {
      return () => {
        alive.current = false;
      };
    }
    const handlers = {
      'files-dragging': (payload) => {
        setFilesDragging(true);
        clearHighlight(NATIVE_TARGET);
        workspaceTargetAt(...pagePoint(payload))?.classList.add(NATIVE_TARGET);
      },
      'files-drag-left': () => {
        setFilesDragging(false);
        clearHighlight(NATIVE_TARGET);
      },
      'files-drop-started': (payload) => {
        const {nav: current} = latest.current;
        const target = workspaceTargetAt(...pagePoint(payload));
        const landed = target?.getAttribute('data-workspace-id');
        const workspace = landed || (current.view === 'workspace' ? current.workspaceId : null);
        dropSequence.current += 1;
        awaitedDrop.current = {token: payload.token, workspace, sequence: dropSequence.current};
        setDropPreparing(true);
        actionsRef.current.setImportSummary(null);
        setFilesDragging(false);
        clearHighlight(NATIVE_TARGET);
      },
      'files-dropped': (payload) => {
        const awaited = awaitedDrop.current;
        if (!awaited || awaited.token !== payload.token) {
          return;
        }
        awaitedDrop.current = null;
        setDropPreparing(false);
        setFilesDragging(false);
        clearHighlight(NATIVE_TARGET);
        const current = () => alive.current && awaited.sequence === dropSequence.current;
        commands.importDrop(awaited.token, awaited.workspace, false, latest.current.lang).then(
          (result) => {
            if (current()) {
              actionsRef.current.setImportSummary({
                token: awaited.token,
                workspace: awaited.workspace,
                result,
              });
              catalogRef.current.scheduleRefresh();
            }
          },
          (error) => {
            if (current()) {
              banner(error);
            }
          },
        );
      },
      'operation-error': () => setDropPreparing(false),
    };
    const stopListening = listenAll(handlers, () => alive.current);
    return () => {
      alive.current = false;
      clearHighlight(NATIVE_TARGET);
      stopListening();
    };
  }, [shell]);

  function cancelDrop() {
    const awaited = awaitedDrop.current;
    awaitedDrop.current = null;
    dropSequence.current += 1;
    setDropPreparing(false);
    if (awaited) {
      forget(awaited.token);
    }
  }

  async function authorizeAndAdd() {
    const current = actionsRef.current;
    const summary = current.importSummary;
    if (!hasUnauthorized(summary)) {
      return;
    }
    const result = await current.runAction(() =>
      commands.importDrop(summary.token, summary.workspace, true, latest.current.lang),
    );
    if (!result) {
      return;
    }
    current.setImportSummary((shown) => {
      if (!shown || shown.token !== summary.token) {
        return shown;
      }
      const kept = shown.result.items.filter((item) => item.status !== 'not_authorized');
      return {...shown, result: {items: kept.concat(result.items)}};
    });
  }

  function closeSummary() {
    const current = actionsRef.current;
    const summary = current.importSummary;
    if (!summary) {
      return;
    }
    if (hasUnauthorized(summary) && current.actionRunning.current) {
      return;
    }
    current.setImportSummary(null);
    if (summary.token !== '') {
      forget(summary.token);
    }
  }

  return {filesDragging, dropPreparing, cancelDrop, authorizeAndAdd, closeSummary};
}
