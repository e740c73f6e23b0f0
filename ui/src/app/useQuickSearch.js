// The quick search's state: the top-bar text, its kind and scope, add mode, the results of the
// lane "quick" with their highlight, and the keyboard of the field. It lives in the search area
// (QuickSearchArea), so that typing and every answer redraw the dialog alone; the window keeps
// only whether the dialog is open (`open`, `setOpen`: it blocks menus and takes Esc and presses
// outside) and reaches the rest through the handle the search area fills.
import {useEffect, useRef, useState} from 'react';
import {errorCode} from '../client/errors.js';
import {otherSessionOrVersion} from '../client/catalogState.js';
import {focusableIn} from '../components/ModalDialog.jsx';
import {ENTER_AFTER_COMPOSITION_MS} from './useFullSearch.js';
import {useLatest} from './useSyncedState.js';

export const QUICK_DELAY_MS = 80;
const KIND_ORDER = {workspace: 0, file: 1, web: 2};

function foldedName(item) {
  return String(item.name ?? '')
    .normalize('NFC')
    .toLowerCase();
}

// The results in kind order (workspaces, files, links; the back end's order within a kind) and
// the index of the back end's best match among them, or -1 when it is not clear.
export function arrangeQuickResults(items) {
  const held = items
    .map((item, index) => ({item, index}))
    .sort(
      (a, b) =>
        (KIND_ORDER[a.item.kind] ?? 3) - (KIND_ORDER[b.item.kind] ?? 3) || a.index - b.index,
    )
    .map(({item}) => item);
  let best = -1;
  if (items.length > 0 && !(items.length > 1 && foldedName(items[0]) === foldedName(items[1]))) {
    best = held.indexOf(items[0]);
  }
  return {held, best};
}

// The next index of an arrow key over `count` held results.
export function steppedIndex(active, fallback, count, down) {
  const from = active >= 0 ? active : fallback;
  if (from < 0) {
    return down ? 0 : count - 1;
  }
  return (from + (down ? 1 : -1) + count) % count;
}

export function isQuickKey(event) {
  return (
    (event.ctrlKey || event.metaKey) && !event.altKey && (event.key === 'k' || event.key === 'K')
  );
}

// `catalogRef`: the catalogue engine; `actionsRef`: the actions (busy flag, activateResource).
export function useQuickSearch({
  shell,
  nav,
  client,
  catalogRef,
  actionsRef,
  overviewLoaded,
  resetCounter,
  refreshCounter,
  compositionEnd,
  open,
  setOpen,
}) {
  const [text, setText] = useState('');
  const [kind, setKindState] = useState('all');
  const [scope, setScopeState] = useState('all');
  const [addMode, setAddMode] = useState(false);
  const [results, setResults] = useState([]);
  const [searching, setSearching] = useState(false);
  const [active, setActive] = useState(-1);
  const [defaultIndex, setDefaultIndex] = useState(-1);
  const [composing, setComposing] = useState(false);
  const [folderError, setFolderError] = useState(null);
  const generation = useRef(0);
  const previousKey = useRef(null);
  const field = useRef(null);
  const area = useRef(null);
  const refocusing = useRef(false);
  const latest = useLatest({results, searching, composing, open, active, defaultIndex});

  const highlighted = searching || composing ? -1 : active >= 0 ? active : defaultIndex;

  function advance() {
    generation.current += 1;
  }

  function resetIndexes() {
    setActive(-1);
    setDefaultIndex(-1);
  }

  // Running the search whenever one of its inputs changes.
  useEffect(() => {
    advance();
    const G = generation.current;
    const key = JSON.stringify([
      text,
      scope,
      nav.workspaceId,
      addMode,
      kind,
      composing,
      open,
      resetCounter,
    ]);
    const keyChanged = key !== previousKey.current;
    previousKey.current = key;
    if (keyChanged) {
      resetIndexes();
    }
    if (!shell || !overviewLoaded || !open || text.trim() === '' || composing) {
      setResults([]);
      setSearching(false);
      return undefined;
    }
    if (keyChanged || latest.current.results.length === 0) {
      setSearching(true);
    }
    const isCurrent = () => G === generation.current;
    let requestId = null;
    const timer = setTimeout(async () => {
      const catalog = catalogRef.current;
      try {
        requestId = client.nextSearchRequestId();
        const answer = await client.commands.search({
          request_id: requestId,
          query: text,
          workspace_id: !addMode && scope === 'current' ? nav.workspaceId : null,
          kind: addMode ? 'file' : kind,
        });
        if (!isCurrent() || answer.request_id !== requestId) {
          return;
        }
        if (otherSessionOrVersion(answer.page, catalog.knownState.current)) {
          catalog.resetCatalog();
          return;
        }
        const {held, best} = arrangeQuickResults(answer.page.items);
        setResults(held);
        setDefaultIndex(best);
      } catch (error) {
        if (isCurrent() && errorCode(error) !== 'search_cancelled') {
          catalog.setBanner({cause: error});
        }
      } finally {
        if (isCurrent()) {
          setSearching(false);
        }
      }
    }, QUICK_DELAY_MS);
    return () => {
      clearTimeout(timer);
      if (G === generation.current) {
        advance();
      }
      if (requestId !== null) {
        client.cancelSearchQuietly('quick', requestId);
      }
    };
  }, [
    shell,
    text,
    open,
    scope,
    nav.workspaceId,
    addMode,
    kind,
    composing,
    overviewLoaded,
    resetCounter,
    refreshCounter,
  ]);

  function focusField() {
    field.current?.focus({preventScroll: true});
  }

  // Setting the window's flag to the value it holds redraws nothing.
  function openDialog() {
    setOpen(true);
  }

  // Closing with the focus given back to the field, without opening it again.
  function closeQuickSearch() {
    advance();
    setOpen(false);
    setAddMode(false);
    setFolderError(null);
    refocusing.current = true;
    focusField();
    refocusing.current = false;
  }

  // Closing without moving the focus: opening a resource, a press outside.
  function dismiss() {
    advance();
    setOpen(false);
    setAddMode(false);
    setFolderError(null);
  }

  function openWithShortcut() {
    setAddMode(false);
    setOpen(true);
    focusField();
    field.current?.select();
  }

  // The workspace's "Add files": files over all workspaces, linked to the shown one.
  function openAdd() {
    setAddMode(true);
    setScopeState('all');
    setOpen(true);
    focusField();
  }

  function resetForNavigation() {
    advance();
    setOpen(false);
    setAddMode(false);
    setText('');
    setKindState('all');
    setScopeState('all');
    setFolderError(null);
  }

  function dropResults() {
    advance();
    setResults([]);
  }

  function chooseKind(value) {
    advance();
    setSearching(text.trim() !== '');
    setKindState(value);
  }

  function chooseScope(value) {
    advance();
    setSearching(text.trim() !== '');
    setScopeState(value);
  }

  function activate(item) {
    actionsRef.current.activateResource(item);
  }

  // The dialog's fields and enabled buttons; the results are reached with the arrow keys.
  function tabStops() {
    return area.current
      ? focusableIn(area.current).filter((element) => element.getAttribute('role') !== 'option')
      : [];
  }

  // Tab and Shift+Tab move among the dialog's fields and enabled buttons, wrapping at the ends.
  function moveFocus(event) {
    const items = tabStops();
    if (items.length === 0) {
      return;
    }
    event.preventDefault();
    const at = items.indexOf(document.activeElement);
    const next = event.shiftKey ? (at <= 0 ? items.length - 1 : at - 1) : (at + 1) % items.length;
    items[next].focus();
  }

  const fieldHandlers = {
    onChange(event) {
      const value = event.target.value;
      advance();
      resetIndexes();
      setSearching(value.trim() !== '');
      setText(value);
      openDialog();
    },
    onClick: openDialog,
    onFocus() {
      if (!refocusing.current) {
        openDialog();
      }
    },
    onCompositionStart() {
      setComposing(true);
      advance();
      resetIndexes();
    },
    onCompositionEnd() {
      compositionEnd.current = Date.now();
      setComposing(false);
    },
    onKeyDown(event) {
      const current = latest.current;
      if (event.nativeEvent.isComposing || current.composing || event.repeat) {
        return;
      }
      if (
        event.key === 'Enter' &&
        Date.now() - compositionEnd.current < ENTER_AFTER_COMPOSITION_MS
      ) {
        return;
      }
      if (event.key === 'Tab' && current.open) {
        moveFocus(event);
        return;
      }
      if (
        (event.key === 'ArrowDown' || event.key === 'ArrowUp') &&
        !current.searching &&
        current.results.length > 0
      ) {
        event.preventDefault();
        setActive(
          steppedIndex(
            current.active,
            current.defaultIndex,
            current.results.length,
            event.key === 'ArrowDown',
          ),
        );
        return;
      }
      if (event.key === 'Enter') {
        const index = current.searching
          ? -1
          : current.active >= 0
            ? current.active
            : current.defaultIndex;
        if (!actionsRef.current.actionRunning.current && index >= 0 && current.results[index]) {
          event.preventDefault();
          activate(current.results[index]);
        }
      }
    },
  };

  // Tab from the panel's buttons stays inside the dialog.
  function onAreaKeyDown(event) {
    if (event.key === 'Tab' && open && event.target !== field.current) {
      const items = tabStops();
      const first = items[0];
      const last = items[items.length - 1];
      if (
        (event.shiftKey && document.activeElement === first) ||
        (!event.shiftKey && document.activeElement === last)
      ) {
        moveFocus(event);
      }
    }
  }

  return {
    text,
    open,
    kind,
    scope,
    addMode,
    results,
    searching,
    active,
    highlighted,
    composing,
    folderError,
    setFolderError,
    field,
    area,
    fieldHandlers,
    onAreaKeyDown,
    setActive,
    chooseKind,
    chooseScope,
    activate,
    closeQuickSearch,
    dismiss,
    openWithShortcut,
    openAdd,
    resetForNavigation,
    dropResults,
    focusField,
  };
}
