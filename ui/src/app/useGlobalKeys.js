// The window-wide keyboard and pointer rules of App, registered once.
import {useEffect} from 'react';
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

// `rules`: {shell, ignored (a folder dialog is pending), onEscape(), onStrayContextMenu()}.
export function useGlobalKeys(rules) {
  const latest = useLatest(rules);
  useEffect(() => {
    const onKeyDown = (event) => {
      const current = latest.current;
      if (current.ignored || event.key !== 'Escape') {
        return;
      }
      if (event.isComposing || event.keyCode === 229) {
        return;
      }
      current.onEscape();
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
    window.addEventListener('contextmenu', onContextMenu);
    return () => {
      window.removeEventListener('keydown', onKeyDown);
      window.removeEventListener('contextmenu', onContextMenu);
    };
  }, [latest]);
}
