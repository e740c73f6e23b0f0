// The window's own small parts: the toast, the main area's element, the link to the notes'
// flush, the time of the last input composition, and the window-wide keyboard and pointer rules.
import {useEffect} from 'react';
import {useStoreValue} from './store.js';
import {isQuickKey} from './quickSearch.js';

export const TOAST_MS = 3500;

// One toast at a time: a [zh, en] pair shown for 3.5 s; another text set meanwhile restarts the
// time.
export function createToast({store}) {
  return {
    show(pair) {
      store.set(({toast}) => ({
        toast: toast && toast[0] === pair[0] && toast[1] === pair[1] ? toast : [...pair],
      }));
    },
  };
}

export function useToastTimer({store}) {
  const toast = useStoreValue(store, (state) => state.toast);
  useEffect(() => {
    if (toast === null) {
      return undefined;
    }
    const timer = setTimeout(() => store.set({toast: null}), TOAST_MS);
    return () => clearTimeout(timer);
  }, [store, toast]);
}

// The main area's element, attached by its ref: a reset keeps its height while the list reloads.
export function createFrame() {
  let main = null;
  return {
    attach: (element) => {
      main = element;
    },
    main: () => main,
  };
}

// The notes' flush while the notes widget is mounted: an update installation saves the notes
// through it first.
export function createNotesLink() {
  let flush = null;
  return {
    register(next) {
      flush = next;
      return () => {
        if (flush === next) {
          flush = null;
        }
      };
    },
    flush: () => (flush ? flush() : Promise.resolve(false)),
    present: () => flush !== null,
  };
}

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

// The window-wide rules, off while a folder dialog of a guide or the settings is pending: Ctrl+K
// (⌘+K) opens the quick search, Escape closes it and the action form, a press outside the search
// area closes the quick search, and a right click nobody handled closes a context menu and keeps
// the web view's own menu away (except over text fields).
export function useGlobalKeys({store, shell, quick, actions}) {
  useEffect(() => {
    const ignored = () => store.get().folderDialog;
    const onKeyDown = (event) => {
      if (ignored()) {
        return;
      }
      if (isQuickKey(event)) {
        if (!shell || document.querySelector('dialog[open]')) {
          return;
        }
        event.preventDefault();
        quick.openWithShortcut();
        return;
      }
      if (event.key !== 'Escape' || event.isComposing || event.keyCode === 229) {
        return;
      }
      const state = store.get();
      if (state.quick.open) {
        quick.closeQuickSearch();
      }
      if (state.actionForm) {
        actions.closeActionForm();
      }
    };
    const onMouseDown = (event) => {
      const {target} = event;
      if (
        !ignored() &&
        store.get().quick.open &&
        target instanceof Element &&
        !target.closest('.search-area, .quick-backdrop')
      ) {
        quick.dismiss();
      }
    };
    const onContextMenu = (event) => {
      if (!shell || ignored() || event.defaultPrevented) {
        return;
      }
      actions.closeContextMenu(false);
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
  }, [store, shell, quick, actions]);
}
