// The scratch-note commands of the sample library, with the back end's version checks: `notes`
// lists the live notes of the current scope (pinned first, newest first); `write_note` saves,
// repeats, deletes and refuses as the back end does and announces notes-changed; `restore()`
// starts a new note scope, as a restore of a backup does. Tests and the development harness only.

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;
const LAST_VERSION = 4294967295;

const conflict = (message, messageEn) => ({code: 'conflict', message, message_en: messageEn});

export const NOTE_ERRORS = Object.freeze({
  invalid: {
    code: 'invalid_input',
    message: '便签格式无效或超过 20000 字',
    message_en: 'Invalid note or more than 20,000 characters.',
  },
  session: conflict(
    '数据会话已变化，草稿尚未保存',
    'Data session changed. The draft is not saved.',
  ),
  changed: conflict(
    '便签已变化，请保留草稿并重新读取',
    'The note changed. Keep your draft and reload.',
  ),
  expired: conflict('便签版本已失效，请重新读取', 'The note version expired. Reload notes.'),
});

// `notes`: [{id, text, pinned, version, updated_at}] stored at start.
export function createNotesService({
  notes = [],
  scope = 'scope-1',
  now = () => Date.now(),
  emit = () => {},
} = {}) {
  const state = {
    scope,
    scopeCount: 1,
    notes: new Map(notes.map((note) => [note.id, {deleted: false, ...note}])),
  };

  function live() {
    return [...state.notes.values()]
      .filter((note) => !note.deleted)
      .sort((a, b) => Number(b.pinned) - Number(a.pinned) || b.updated_at - a.updated_at)
      .map(({deleted, ...note}) => note);
  }

  function write({request}) {
    const {id, text, pinned, deleted} = request;
    const expected = request.expected_version;
    if (!UUID.test(String(id)) || [...String(text)].length > 20000 || expected === LAST_VERSION) {
      throw NOTE_ERRORS.invalid;
    }
    if (request.scope !== state.scope) {
      throw NOTE_ERRORS.session;
    }
    const stored = state.notes.get(id);
    if (stored) {
      if (
        stored.version === expected + 1 &&
        stored.text === text &&
        stored.pinned === pinned &&
        stored.deleted === deleted
      ) {
        const {deleted: _, ...note} = stored;
        return note;
      }
      if (stored.version !== expected || stored.deleted) {
        throw NOTE_ERRORS.changed;
      }
    } else if (expected !== 0) {
      throw NOTE_ERRORS.expired;
    }
    const saved = {id, text, pinned, deleted, version: expected + 1, updated_at: now()};
    state.notes.set(id, saved);
    emit('notes-changed', null);
    const {deleted: _, ...note} = saved;
    return note;
  }

  return {
    state,
    handlers: {
      notes: () => ({scope: state.scope, items: live()}),
      write_note: write,
    },
    // A restore: a new scope; the notes are those of the backup (here: the same ones).
    restore() {
      state.scopeCount += 1;
      state.scope = `scope-${state.scopeCount}`;
      emit('data-restored', null);
    },
    setEmit(next) {
      emit = next;
    },
  };
}
