// Guarding the ways out of the page while notes are unsaved: the unload prompt and the main
// window's close request. A close request with unsaved notes is held back while they are saved,
// then the window closes. It never traps the window: without a close listener the shell closes it
// by itself; a save that fails or does not finish in time leaves the choice to the user, who can
// retry or quit without saving.
import {useEffect, useEffectEvent, useRef, useState} from 'react';
import {closeWindow, destroyWindow, onCloseRequested} from '../bridge/transport.js';
import {useLatest} from './useLatest.js';

export const EXIT_SAVE_LIMIT_MS = 10000;

// Resolves to the work's result, or to false once `limit` ms have passed.
function withinLimit(promise, limit) {
  let timer = null;
  const late = new Promise((resolve) => {
    timer = setTimeout(() => resolve(false), limit);
  });
  return Promise.race([promise.catch(() => false), late]).finally(() => clearTimeout(timer));
}

// `notes`: {pending() (any draft unsaved or saving), flushNotes()}. The exit state is "idle",
// "saving" (a close request waits for the notes) or "blocked" (saving failed; the window is open).
export function useExitGuard({shell, notes}) {
  const [exitState, setExitState] = useState('idle');
  const closeAllowed = useRef(false);
  const exitRun = useRef(null);
  const alive = useRef(true);
  const notesRef = useLatest(notes);

  function closeNow() {
    closeAllowed.current = true;
    closeWindow().catch(() => destroyWindow().catch(() => null));
  }

  const saveThenClose = useEffectEvent(async () => {
    setExitState('saving');
    const saved = await withinLimit(notesRef.current.flushNotes(), EXIT_SAVE_LIMIT_MS);
    exitRun.current = null;
    if (!alive.current) {
      return;
    }
    if (saved) {
      closeNow();
    } else {
      setExitState('blocked');
    }
  });

  useEffect(() => {
    alive.current = true;
    const onBeforeUnload = (event) => {
      if (!closeAllowed.current && notesRef.current.pending()) {
        event.preventDefault();
        event.returnValue = '';
      }
    };
    window.addEventListener('beforeunload', onBeforeUnload);
    // Without a listener (its registration failed) the shell closes the window by itself.
    const stop = shell
      ? onCloseRequested((request) => {
          if (!alive.current || closeAllowed.current || !notesRef.current.pending()) {
            return;
          }
          request.preventDefault();
          if (exitRun.current === null) {
            exitRun.current = saveThenClose();
          }
        }).catch(() => null)
      : Promise.resolve(null);
    return () => {
      alive.current = false;
      window.removeEventListener('beforeunload', onBeforeUnload);
      stop.then((unlisten) => unlisten?.());
    };
  }, [shell, notesRef]);

  // Once nothing is left unsaved, a blocked exit is over.
  if (exitState === 'blocked' && !notes.pending() && !notes.hasErrors) {
    setExitState('idle');
  }

  return {exitState, quitWithoutSaving: closeNow};
}
