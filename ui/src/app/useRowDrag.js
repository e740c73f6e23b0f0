// Dragging resource rows onto a workspace with the pointer: a move of 7 pixels starts the drag,
// the workspace under the pointer is marked, releasing over it links the rows, and the click
// that follows a drag is swallowed.
import {useEffect, useRef, useState} from 'react';
import {clearHighlight, workspaceTargetAt} from './useDrops.js';
import {useLatest} from './useSyncedState.js';

export const DRAG_THRESHOLD_PX = 7;
export const CLICK_SUPPRESS_MS = 300;
const TARGET = 'drop-target';

// `onDrop(ids, workspaceId)` links the dragged rows.
export function useRowDrag(onDrop) {
  const start = useRef(null);
  const [drag, setDrag] = useState(null);
  const onDropRef = useLatest(onDrop);

  function reset() {
    start.current = null;
    setDrag(null);
    clearHighlight(TARGET);
  }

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

  useEffect(() => {
    const onMove = (event) => {
      const record = start.current;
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
      setDrag({x: event.clientX, y: event.clientY, count: record.ids.length});
      clearHighlight(TARGET);
      workspaceTargetAt(event.clientX, event.clientY)?.classList.add(TARGET);
    };
    const onUp = (event) => {
      const record = start.current;
      if (record?.active) {
        suppressNextClick();
        const id = workspaceTargetAt(event.clientX, event.clientY)?.getAttribute(
          'data-workspace-id',
        );
        if (id) {
          onDropRef.current(record.ids, id);
        }
      }
      reset();
    };
    const onKey = (event) => {
      if (event.key === 'Escape' && start.current) {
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
  }, []);

  function onStart(event, ids) {
    if (
      event.button !== 0 ||
      (event.target instanceof Element && event.target.closest('.row-actions, input'))
    ) {
      return;
    }
    event.preventDefault();
    start.current = {x: event.clientX, y: event.clientY, ids, active: false};
  }

  return {drag, onStart};
}
