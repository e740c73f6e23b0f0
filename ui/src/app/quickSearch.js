// The quick search: the top-bar text, its kind and scope, add mode, the results of the lane
// "quick" with their highlight, and the keyboard of the field. Its state is the shared `quick`
// (read by the search area, which alone draws again as the user types); the generation that
// drops late answers and the field and dialog elements are this area's own.
import {useEffect} from 'react';
import {otherSessionOrVersion} from '../client/catalogState.js';
import {errorCode} from '../client/errors.js';
import {focusableIn} from '../components/ModalDialog.jsx';
import {ENTER_AFTER_COMPOSITION_MS} from './fullSearch.js';
import {useStoreValue} from './store.js';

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

// The result the keyboard would open: none while searching or composing.
export function highlightedIndex(quick) {
  if (quick.searching || quick.composing) {
    return -1;
  }
  return quick.active >= 0 ? quick.active : quick.defaultIndex;
}

export function createQuickSearch(services) {
  const {store, client, shell} = services;
  let generation = 0;
  let previousKey = null;
  let refocusing = false;
  let field = null;
  let area = null;

  const quick = () => store.get().quick;
  const setQuick = (patch) => store.set((state) => ({quick: {...state.quick, ...patch}}));

  function advance() {
    generation += 1;
  }

  // The search for the current text, kind and scope, 80 ms after they last changed; run by
  // useQuickSearchEffects, answers its clean-up.
  function run() {
    advance();
    const G = generation;
    const state = store.get();
    const {text, scope, addMode, kind, composing, open} = state.quick;
    const workspaceId = state.nav.workspaceId;
    const key = JSON.stringify([
      text,
      scope,
      workspaceId,
      addMode,
      kind,
      composing,
      open,
      state.resetCounter,
    ]);
    const keyChanged = key !== previousKey;
    previousKey = key;
    if (keyChanged) {
      setQuick({active: -1, defaultIndex: -1});
    }
    if (!shell || !state.overview || !open || text.trim() === '' || composing) {
      setQuick({results: [], searching: false});
      return undefined;
    }
    if (keyChanged || quick().results.length === 0) {
      setQuick({searching: true});
    }
    const isCurrent = () => G === generation;
    let requestId = null;
    const timer = setTimeout(async () => {
      const {catalog} = services;
      try {
        requestId = client.nextSearchRequestId();
        const answer = await client.commands.search({
          request_id: requestId,
          query: text,
          workspace_id: !addMode && scope === 'current' ? workspaceId : null,
          kind: addMode ? 'file' : kind,
        });
        if (!isCurrent() || answer.request_id !== requestId) {
          return;
        }
        if (otherSessionOrVersion(answer.page, catalog.knownState())) {
          catalog.resetCatalog();
          return;
        }
        const {held, best} = arrangeQuickResults(answer.page.items);
        setQuick({results: held, defaultIndex: best});
      } catch (error) {
        if (isCurrent() && errorCode(error) !== 'search_cancelled') {
          catalog.setBanner({cause: error});
        }
      } finally {
        if (isCurrent()) {
          setQuick({searching: false});
        }
      }
    }, QUICK_DELAY_MS);
    return () => {
      clearTimeout(timer);
      if (G === generation) {
        advance();
      }
      if (requestId !== null) {
        client.cancelSearchQuietly('quick', requestId);
      }
    };
  }

  function focusField() {
    field?.focus({preventScroll: true});
  }

  // Closing with the focus given back to the field, without opening it again.
  function closeQuickSearch() {
    advance();
    setQuick({open: false, addMode: false, folderError: null});
    refocusing = true;
    focusField();
    refocusing = false;
  }

  // Closing without moving the focus: opening a resource, a press outside.
  function dismiss() {
    advance();
    setQuick({open: false, addMode: false, folderError: null});
  }

  function openWithShortcut() {
    setQuick({addMode: false, open: true});
    focusField();
    field?.select();
  }

  // The workspace's "Add files": files over all workspaces, linked to the shown one.
  function openAdd() {
    setQuick({addMode: true, scope: 'all', open: true});
    focusField();
  }

  function resetForNavigation() {
    advance();
    setQuick({
      open: false,
      addMode: false,
      text: '',
      kind: 'all',
      scope: 'all',
      folderError: null,
    });
  }

  function dropResults() {
    advance();
    setQuick({results: []});
  }

  function chooseKind(value) {
    advance();
    setQuick({searching: quick().text.trim() !== '', kind: value});
  }

  function chooseScope(value) {
    advance();
    setQuick({searching: quick().text.trim() !== '', scope: value});
  }

  // The dialog's fields and enabled buttons; the results are reached with the arrow keys.
  function tabStops() {
    return area
      ? focusableIn(area).filter((element) => element.getAttribute('role') !== 'option')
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
      setQuick({
        active: -1,
        defaultIndex: -1,
        searching: value.trim() !== '',
        text: value,
        open: true,
      });
    },
    onClick: () => setQuick({open: true}),
    onFocus() {
      if (!refocusing) {
        setQuick({open: true});
      }
    },
    onCompositionStart() {
      setQuick({composing: true});
      advance();
      setQuick({active: -1, defaultIndex: -1});
    },
    onCompositionEnd() {
      services.composition.endedAt = Date.now();
      setQuick({composing: false});
    },
    onKeyDown(event) {
      const current = quick();
      if (event.nativeEvent.isComposing || current.composing || event.repeat) {
        return;
      }
      if (
        event.key === 'Enter' &&
        Date.now() - services.composition.endedAt < ENTER_AFTER_COMPOSITION_MS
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
        setQuick({
          active: steppedIndex(
            current.active,
            current.defaultIndex,
            current.results.length,
            event.key === 'ArrowDown',
          ),
        });
        return;
      }
      if (event.key === 'Enter') {
        const index = current.searching
          ? -1
          : current.active >= 0
            ? current.active
            : current.defaultIndex;
        if (!services.actions.isRunning() && index >= 0 && current.results[index]) {
          event.preventDefault();
          services.actions.activateResource(current.results[index]);
        }
      }
    },
  };

  // Tab from the panel's buttons stays inside the dialog.
  function onAreaKeyDown(event) {
    if (event.key === 'Tab' && quick().open && event.target !== field) {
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
    // The field's and the dialog's elements, attached by their refs.
    attachField: (element) => {
      field = element;
    },
    attachArea: (element) => {
      area = element;
    },
    run,
    fieldHandlers,
    onAreaKeyDown,
    setActive: (index) => setQuick({active: index}),
    setFolderError: (folderError) => setQuick({folderError}),
    chooseKind,
    chooseScope,
    closeQuickSearch,
    dismiss,
    openWithShortcut,
    openAdd,
    resetForNavigation,
    dropResults,
    focusField,
  };
}

// The quick search runs again whenever its text, dialog, kind, scope, add mode, composing, the
// shown workspace, the overview's presence or the catalogue's reset or refresh counter changes.
export function useQuickSearchEffects({store, quick}) {
  const state = useStoreValue(store, (current) => current.quick);
  const workspaceId = useStoreValue(store, (current) => current.nav.workspaceId);
  const overviewLoaded = useStoreValue(store, (current) => current.overview !== null);
  const resetCounter = useStoreValue(store, (current) => current.resetCounter);
  const refreshCounter = useStoreValue(store, (current) => current.refreshCounter);
  useEffect(
    () => quick.run(),
    [
      quick,
      state.text,
      state.open,
      state.scope,
      workspaceId,
      state.addMode,
      state.kind,
      state.composing,
      overviewLoaded,
      resetCounter,
      refreshCounter,
    ],
  );
}
