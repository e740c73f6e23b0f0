// The window-wide keyboard and pointer rules of App, registered once.
import {useEffect} from 'react';
import {isQuickKey} from './useQuickSearch.js';
import {useLatest} from './useSyncedState.js';

function keepsOwnMenu(target) {
  if (!(target instanceof Element)) {
    return false;
  }
  if (target.closest('textarea')) {
    return true;
  }
  const input = target.closest('input');
  if (!input) {
    return false;
  }
  const type = (input.getAttribute('type') ?? '').toLowerCase();
  return type === '' || type === 'text' || type === 'search' || type === 'url';
}

// `rules`: {shell, ignored (a folder dialog is pending), onEscape(), onQuickKey(event) (Ctrl or
// ⌘ with K), onPressOutside(target) (a mouse press anywhere), onStrayContextMenu()}.
export function useGlobalKeys(rules) {
  const latest = useLatest(rules);
  useEffect(() => {
    const onKeyDown = (event) => {
      const current = latest.current;
      if (current.ignored) {
        return;
      }
      if (isQuickKey(event)) {
        current.onQuickKey(event);
        return;
      }
      if (event.key !== 'Escape' || event.isComposing || event.keyCode === 229) {
        return;
      }
      current.onEscape();
    };
    const onMouseDown = (event) => {
      const current = latest.current;
      if (!current.ignored) {
        current.onPressOutside(event.target);
      }
    };
    const onContextMenu = (event) => {
      const current = latest.current;
      if (!current.shell || current.ignored || event.defaultPrevented) {
        return;
      }
      current.onStrayContextMenu();
      if (!keepsOwnMenu(event.target)) {
        event.preventDefault();
      }
    };
    window.addEventListener('keydown', onKeyDown);
    window.addEventListener('mousedown', onMouseDown);
    window.addEventListener('contextmenu', onContextMenu);
    return () => {
      window.removeEventListener('keydown', onKeyDown);
      window.removeEventListener('mousedown', onMouseDown);
      window.removeEventListener('contextmenu', onContextMenu);
    };
  }, [latest]);
}
