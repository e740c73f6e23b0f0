// The scratch notes' part of App: local drafts saved by themselves half a second after the last
// change, one save per note at a time, with the library's version checks; reloads that keep what
// the user has not saved; and `flushNotes`, which the exit guard and the update installation
// await. Kept in App so that drafts live as long as the page, whatever view is shown.
import {useEffect, useEffectEvent, useRef, useState} from 'react';
import {listenAll} from '../bridge/transport.js';
import {newUuid} from '../client/commands.js';
import {useSyncedState} from './useSyncedState.js';

export const AUTOSAVE_DELAY_MS = 500;
export const NOTE_LIMIT = 20000;
export const SHOWN_NOTES = 3;

export const RESTORED_DRAFT = Object.freeze({
  code: 'conflict',
  message: '数据已恢复，原草稿尚未提交。可保留为新便签。',
  message_en: 'Data was restored. Keep this draft as a new note.',
});

export function isUnsaved(draft) {
  return (
    !draft.confirmed ||
    draft.text !== draft.note.text ||
    draft.pinned !== draft.note.pinned ||
    draft.deleted
  );
}

function freshDraft(scope, note) {
  return {
    scope,
    note,
    text: note.text,
    pinned: note.pinned,
    deleted: false,
    saving: false,
    error: null,
    confirmed: true,
  };
}

function newDraft(scope, text = '', pinned = false) {
  const note = {id: newUuid(), text: '', pinned: false, version: 0, updated_at: Date.now()};
  return {scope, note, text, pinned, deleted: false, saving: false, error: null, confirmed: false};
}

// The drafts after a `notes` answer: the library's notes in its order, with the drafts the user
// has not saved kept as they are, then the unsaved drafts the answer does not list.
export function mergeNoteList(drafts, answer, deletedIds) {
  const byId = new Map(drafts.map((draft) => [draft.note.id, draft]));
  const listed = new Set();
  const next = [];
  for (const note of answer.items) {
    if (deletedIds.has(note.id)) {
      continue;
    }
    listed.add(note.id);
    const draft = byId.get(note.id);
    if (draft && draft.scope !== answer.scope && (draft.saving || isUnsaved(draft))) {
      next.push({...draft, error: RESTORED_DRAFT});
    } else if (draft && (draft.note.version > note.version || draft.saving || isUnsaved(draft))) {
      next.push(draft);
    } else {
      next.push(freshDraft(answer.scope, note));
    }
  }
  for (const draft of drafts) {
    if (
      !listed.has(draft.note.id) &&
      (!draft.confirmed || draft.saving || draft.text !== draft.note.text || draft.deleted)
    ) {
      next.push(draft);
    }
  }
  return next;
}

// Pinned first, then the newest; the order of equal drafts is kept.
export function orderedDrafts(drafts) {
  return drafts
    .map((draft, index) => ({draft, index}))
    .sort(
      (a, b) =>
        Number(b.draft.pinned) - Number(a.draft.pinned) ||
        b.draft.note.updated_at - a.draft.note.updated_at ||
        a.index - b.index,
    )
    .map(({draft}) => draft);
}

export function useScratchNotes({shell, commands}) {
  const [drafts, setDrafts, draftsRef] = useSyncedState([]);
  const [scope, setScope, scopeRef] = useSyncedState('');
  const [loadError, setLoadError] = useState(null);
  const [showAll, setShowAll] = useState(false);
  const [companionOpen, setCompanionOpen] = useState(true);
  const reloadGeneration = useRef(0);
  const deletedIds = useRef(new Set());
  const running = useRef(new Map());
  const alive = useRef(true);

  function find(id) {
    return draftsRef.current.find((draft) => draft.note.id === id);
  }

  function update(id, change) {
    setDrafts((current) =>
      current.map((draft) => (draft.note.id === id ? {...draft, ...change} : draft)),
    );
  }

  function remove(id) {
    setDrafts((current) => current.filter((draft) => draft.note.id !== id));
  }

  async function reloadNotes() {
    reloadGeneration.current += 1;
    const G = reloadGeneration.current;
    try {
      const answer = await commands.notes();
      if (!alive.current || G !== reloadGeneration.current) {
        return;
      }
      if (answer.scope !== scopeRef.current) {
        deletedIds.current.clear();
      }
      setScope(answer.scope);
      setLoadError(null);
      setDrafts((current) => mergeNoteList(current, answer, deletedIds.current));
    } catch (error) {
      if (alive.current && G === reloadGeneration.current) {
        setLoadError(error);
      }
    }
  }

  // Saves one note until what the user sees is what the library holds; one save per note runs.
  function saveNote(id) {
    const runningSave = running.current.get(id);
    if (runningSave) {
      return runningSave.promise;
    }
    const draft = find(id);
    if (!draft || !isUnsaved(draft)) {
      return Promise.resolve(true);
    }
    update(id, {saving: true, error: null});
    const entry = {};
    entry.promise = (async () => {
      try {
        for (let current = find(id); current && isUnsaved(current); current = find(id)) {
          const snapshot = current;
          const saved = await commands.writeNote({
            scope: snapshot.scope,
            id,
            expected_version: snapshot.note.version,
            text: snapshot.text,
            pinned: snapshot.pinned,
            deleted: snapshot.deleted,
          });
          if (snapshot.deleted) {
            deletedIds.current.add(id);
            remove(id);
            return true;
          }
          update(id, {note: saved, confirmed: true});
        }
        update(id, {saving: false});
        return true;
      } catch (error) {
        update(id, {saving: false, error});
        return false;
      } finally {
        if (running.current.get(id) === entry) {
          running.current.delete(id);
        }
      }
    })();
    running.current.set(id, entry);
    return entry.promise;
  }

  // Every unsaved or saving draft saved, failed saves included; true only when nothing is left.
  async function flushNotes() {
    const ids = draftsRef.current
      .filter((draft) => draft.saving || isUnsaved(draft))
      .map((draft) => draft.note.id);
    const results = await Promise.all(ids.map(saveNote));
    return (
      results.every(Boolean) && !draftsRef.current.some((draft) => draft.saving || isUnsaved(draft))
    );
  }

  // Autosave, 500 ms after the last change of any draft.
  const autosave = useEffectEvent(() => {
    for (const draft of draftsRef.current) {
      if (isUnsaved(draft) && !draft.saving && !draft.error) {
        saveNote(draft.note.id);
      }
    }
  });
  useEffect(() => {
    const timer = setTimeout(autosave, AUTOSAVE_DELAY_MS);
    return () => clearTimeout(timer);
  }, [drafts]);

  const reloadWhenShown = useEffectEvent(() => reloadNotes());

  useEffect(() => {
    alive.current = true;
    if (!shell) {
      return () => {
        alive.current = false;
      };
    }
    // eslint-disable-next-line react-hooks/set-state-in-effect -- its state is set once the answer is in
    reloadWhenShown();
    const stopListening = listenAll(
      {'notes-changed': reloadWhenShown, 'data-restored': reloadWhenShown},
      () => alive.current,
    );
    return () => {
      alive.current = false;
      stopListening();
    };
  }, [shell]);

  const actions = {
    // Puts a new draft first and answers its id.
    newNote() {
      const draft = newDraft(scopeRef.current);
      setDrafts((current) => [draft, ...current]);
      return draft.note.id;
    },
    editText(id, text) {
      update(id, {text: text.slice(0, NOTE_LIMIT), error: null});
    },
    togglePin(id) {
      const draft = find(id);
      if (draft && !draft.deleted) {
        update(id, {pinned: !draft.pinned, error: null});
      }
    },
    deleteNote(id) {
      const draft = find(id);
      if (!draft || draft.deleted) {
        return;
      }
      update(id, {deleted: true, error: null});
      saveNote(id);
    },
    retry: (id) => saveNote(id),
    keepAsNew(id) {
      const draft = find(id);
      if (!draft) {
        return;
      }
      setDrafts((current) => [
        newDraft(scopeRef.current, draft.text, draft.pinned),
        ...current.filter((candidate) => candidate.note.id !== id),
      ]);
    },
    reload: reloadNotes,
    toggleShowAll: () => setShowAll((value) => !value),
    toggleCompanion: () => setCompanionOpen((value) => !value),
  };

  return {
    drafts,
    scope,
    loadError,
    showAll,
    companionOpen,
    actions,
    flushNotes,
    pending: () => draftsRef.current.some((draft) => draft.saving || isUnsaved(draft)),
    hasErrors: drafts.some((draft) => draft.error),
  };
}
