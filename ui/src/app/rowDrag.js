// Dragging resource rows onto a workspace with the pointer: a move of 7 pixels starts the drag,
// the workspace under the pointer is marked, releasing over it links the rows, and the click
// that follows a drag is swallowed. The drag shown (`drag`) is shared state; the press that may
// start one is this area's own.
import {useEffect} from 'react';
import {clearHighlight, workspaceTargetAt} from './drops.js';

export const DRAG_THRESHOLD_PX = 7;
export const CLICK_SUPPRESS_MS = 300;
const TARGET = 'drop-target';

function suppressNextClick() {
  let timer = null;
  const swallow = (event) => {
    event.preventDefault();
    event.stopPropagation();
    window.removeEventListener('click', swallow, true);
    clearTimeout(timer);
  };
  window.addEventListener('click', swallow, true);
  timer = setTimeout(() => window.removeEventListener('click', swallow, true), CLICK_SUPPRESS_MS);
}

export function createRowDrag(services) {
  const {store} = services;
  let start = null;

  function reset() {
    start = null;
    store.set({drag: null});
    clearHighlight(TARGET);
  }

  // The dragged rows link to the workspace they are dropped on.
  function drop(ids, workspaceId) {
    services.actions.submitMutation({type: 'link', workspace_id: workspaceId, resource_ids: ids});
  }

  // A row's pointer press, with the ids it would drag; ignored while an action runs.
  function onStart(event, ids) {
    if (
      services.actions.isRunning() ||
      event.button !== 0 ||
      (event.target instanceof Element && event.target.closest('.row-actions, input'))
    ) {
      return;
    }
    event.preventDefault();
    start = {x: event.clientX, y: event.clientY, ids, active: false};
  }

  // The window's pointer and key events; answers the clean-up.
  function listen() {
    const onMove = (event) => {
      const record = start;
      if (!record) {
        return;
      }
      if (
        !record.active &&
        Math.hypot(event.clientX - record.x, event.clientY - record.y) < DRAG_THRESHOLD_PX
      ) {
        return;
      }
      record.active = true;
      store.set({drag: {x: event.clientX, y: event.clientY, count: record.ids.length}});
      clearHighlight(TARGET);
      workspaceTargetAt(event.clientX, event.clientY)?.classList.add(TARGET);
    };
    const onUp = (event) => {
      const record = start;
      if (record?.active) {
        suppressNextClick();
        const id = workspaceTargetAt(event.clientX, event.clientY)?.getAttribute(
          'data-workspace-id',
        );
        if (id) {
          drop(record.ids, id);
        }
      }
      reset();
    };
    const onKey = (event) => {
      if (event.key === 'Escape' && start) {
        reset();
      }
    };
    window.addEventListener('pointermove', onMove);
    window.addEventListener('pointerup', onUp);
    window.addEventListener('pointercancel', reset);
    window.addEventListener('blur', reset);
    window.addEventListener('keydown', onKey);
    return () => {
      window.removeEventListener('pointermove', onMove);
      window.removeEventListener('pointerup', onUp);
      window.removeEventListener('pointercancel', reset);
      window.removeEventListener('blur', reset);
      window.removeEventListener('keydown', onKey);
      clearHighlight(TARGET);
    };
  }

  return {onStart, listen};
}

export function useRowDragEvents({rowDrag}) {
  useEffect(() => rowDrag.listen(), [rowDrag]);
}
