// The scratch notes against the sample library's notes: autosave, consecutive versions,
// deletion, conflicts after a restore, and the exit guard's states, including that it never
// traps the window.
import {act, fireEvent, screen, within} from '@testing-library/react';
import {describe, expect, it} from 'vitest';
import {EXIT_SAVE_LIMIT_MS} from '../app/useExitGuard.js';
import {mergeNoteList, orderedDrafts, RESTORED_DRAFT} from '../app/useScratchNotes.js';
import {deferred} from '../testing/fakeBridge.js';
import {NOW, root} from '../testing/fixtures.js';
import {createSampleLibrary} from '../testing/sampleLibrary.js';
import {advance, settle, startApp, withFakeClock} from '../testing/renderApp.jsx';

const ID1 = '11111111-1111-4111-8111-111111111111';
const ID2 = '22222222-2222-4222-8222-222222222222';

withFakeClock();

function note(id, text, extra = {}) {
  return {id, text, pinned: false, version: 1, updated_at: NOW - 1000, ...extra};
}

function notesLibrary(notes = [note(ID1, 'first')]) {
  return createSampleLibrary({roots: [root('root1', '/home/user/Documents')], notes, now: NOW});
}

const textOf = (id) => screen.getByRole('textbox', {name: `便签正文 ${id}`});
const edit = (id, text) => fireEvent.change(textOf(id), {target: {value: text}});
const writes = (fake) => fake.callsOf('write_note').map((args) => args.request);
// A close request of the window: true when it went through.
function requestClose(fake) {
  let closed = null;
  act(() => {
    closed = fake.requestClose();
  });
  return closed;
}
const statusOf = (id) =>
  textOf(id).closest('.scratch-note').querySelector('.scratch-note-status').textContent;

describe("drafts and the library's answers", () => {
  const draft = (id, text, extra = {}) => ({
    scope: 's1',
    note: note(id, text),
    text,
    pinned: false,
    deleted: false,
    saving: false,
    error: null,
    confirmed: true,
    ...extra,
  });
  it.each([
    [
      "a saved draft takes the library's note",
      [draft(ID1, 'old')],
      {scope: 's1', items: [note(ID1, 'new', {version: 2})]},
      [{id: ID1, text: 'new', error: null}],
    ],
    [
      'an edited draft stays as it is',
      [draft(ID1, 'old', {text: 'mine'})],
      {scope: 's1', items: [note(ID1, 'new', {version: 2})]},
      [{id: ID1, text: 'mine', error: null}],
    ],
    [
      'an unsaved draft of another scope turns into a conflict',
      [draft(ID1, 'old', {text: 'mine'})],
      {scope: 's2', items: [note(ID1, 'old')]},
      [{id: ID1, text: 'mine', error: RESTORED_DRAFT}],
    ],
    [
      'a draft only pinned and not listed is dropped',
      [draft(ID1, 'old', {pinned: true})],
      {scope: 's1', items: []},
      [],
    ],
    [
      'a new draft not listed stays',
      [draft(ID2, '', {confirmed: false})],
      {scope: 's1', items: []},
      [{id: ID2, text: '', error: null}],
    ],
  ])('%s', (_, drafts, answer, expected) => {
    const merged = mergeNoteList(drafts, answer, new Set());
    expect(
      merged.map((entry) => ({id: entry.note.id, text: entry.text, error: entry.error})),
    ).toEqual(expected);
  });

  it('orders pinned first, then the newest', () => {
    const drafts = [
      {note: note('a', '', {updated_at: 1}), pinned: false},
      {note: note('b', '', {updated_at: 3}), pinned: false},
      {note: note('c', '', {updated_at: 2}), pinned: true},
    ];
    expect(orderedDrafts(drafts).map((entry) => entry.note.id)).toEqual(['c', 'b', 'a']);
  });
});

describe('autosave', () => {
  it('saves 500 ms after the last key, then again at once with the version the first save returned', async () => {
    const library = notesLibrary();
    const held = deferred();
    const {fake} = await startApp({library, handlers: {write_note: () => held.promise}});
    edit(ID1, 'first draft');
    await advance(400);
    edit(ID1, 'first draft, more');
    await advance(499);
    expect(writes(fake)).toEqual([]);
    expect(statusOf(ID1)).toBe('保存中…');
    await advance(1);
    expect(writes(fake)).toEqual([
      {
        scope: 'scope-1',
        id: ID1,
        expected_version: 1,
        text: 'first draft, more',
        pinned: false,
        deleted: false,
      },
    ]);
    edit(ID1, 'first draft, more and more');
    fake.handlers.write_note = library.handlers.write_note;
    held.resolve(library.handlers.write_note({request: writes(fake)[0]}));
    await settle();
    expect(writes(fake).map((request) => [request.expected_version, request.text])).toEqual([
      [1, 'first draft, more'],
      [2, 'first draft, more and more'],
    ]);
    expect(statusOf(ID1)).toBe('已保存');
  });

  it('stores a new note, empty, half a second later', async () => {
    const {fake} = await startApp({library: notesLibrary([])});
    expect(screen.getByText('随手记下，不必先建工作区。')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', {name: '新建便签'}));
    await advance(500);
    expect(writes(fake)).toEqual([
      expect.objectContaining({expected_version: 0, text: '', deleted: false}),
    ]);
    const [textarea] = screen.getAllByRole('textbox', {name: /便签正文/});
    expect(
      textarea.closest('.scratch-note').querySelector('.scratch-note-status').textContent,
    ).toBe('已保存');
  });

  it.each([
    ['no notes', []],
    ['three pinned notes filling the short list', [1, 2, 3].map((n) => ({n, pinned: true}))],
  ])('puts the focus into a new note (%s)', async (_, stored) => {
    const notes = stored.map(({n, pinned}) =>
      note(`0000000${n}-0000-4000-8000-000000000000`, `pinned ${n}`, {pinned}),
    );
    await startApp({library: notesLibrary(notes)});
    fireEvent.click(screen.getByRole('button', {name: '新建便签'}));
    await settle();
    const focused = document.activeElement;
    expect(focused.tagName).toBe('TEXTAREA');
    expect(focused.value).toBe('');
    expect(screen.getAllByRole('textbox', {name: /便签正文/})).toHaveLength(notes.length + 1);
  });

  it('deletes with the current version; a reload before the confirmation keeps it, a stale one after does not bring it back', async () => {
    const library = notesLibrary([note(ID1, 'first'), note(ID2, 'second')]);
    const held = deferred();
    const {fake} = await startApp({library, handlers: {write_note: () => held.promise}});
    fireEvent.click(
      within(textOf(ID1).closest('.scratch-note')).getByRole('button', {name: '删除便签'}),
    );
    await settle();
    expect(writes(fake)).toEqual([
      expect.objectContaining({id: ID1, expected_version: 1, deleted: true}),
    ]);
    fake.emit('notes-changed', null);
    await settle();
    expect(textOf(ID1).disabled).toBe(true);
    const stale = library.handlers.notes();
    held.resolve(library.handlers.write_note({request: writes(fake)[0]}));
    await settle();
    expect(screen.queryByRole('textbox', {name: `便签正文 ${ID1}`})).toBeNull();
    fake.handlers.notes = () => stale;
    fake.emit('notes-changed', null);
    await settle();
    expect(screen.queryByRole('textbox', {name: `便签正文 ${ID1}`})).toBeNull();
    expect(textOf(ID2).value).toBe('second');
  });

  it('turns a draft left unsaved by a restore into a conflict that can be kept as a new note', async () => {
    const library = notesLibrary();
    const {fake} = await startApp({library});
    edit(ID1, 'my unsaved words');
    act(() => library.notes.restore());
    await settle();
    const card = textOf(ID1).closest('.scratch-note');
    expect(within(card).getByRole('alert').textContent).toContain(
      '数据已恢复，原草稿尚未提交。可保留为新便签。',
    );
    await advance(600);
    expect(writes(fake)).toEqual([]);
    fireEvent.click(within(card).getByRole('button', {name: '保留为新便签'}));
    await advance(500);
    expect(writes(fake)).toEqual([
      expect.objectContaining({scope: 'scope-2', expected_version: 0, text: 'my unsaved words'}),
    ]);
    expect(writes(fake)[0].id).not.toBe(ID1);
  });

  it("keeps the draft with the library's refusal, and saves it again on Retry", async () => {
    const library = notesLibrary();
    library.notes.state.notes.get(ID1).version = 5;
    const {fake} = await startApp({
      library,
      handlers: {notes: () => ({scope: 'scope-1', items: [note(ID1, 'first')]})},
    });
    edit(ID1, 'changed here');
    await advance(500);
    const card = textOf(ID1).closest('.scratch-note');
    expect(within(card).getByRole('alert').textContent).toContain(
      '便签已变化，请保留草稿并重新读取',
    );
    expect(statusOf(ID1)).toBe('保存失败，草稿未提交');
    expect(textOf(ID1).value).toBe('changed here');
    await advance(1000);
    expect(writes(fake)).toHaveLength(1);
    fireEvent.click(within(card).getByRole('button', {name: '重试'}));
    await settle();
    expect(writes(fake)).toHaveLength(2);
  });

  it('shows three notes until "View all notes", and accepts at most 20,000 code units', async () => {
    const notes = [1, 2, 3, 4].map((index) =>
      note(`${index}${ID1.slice(1)}`, `note ${index}`, {updated_at: NOW - index}),
    );
    await startApp({library: notesLibrary(notes)});
    expect(screen.getAllByRole('textbox', {name: /便签正文/})).toHaveLength(3);
    fireEvent.click(screen.getByRole('button', {name: '查看全部便签'}));
    expect(screen.getAllByRole('textbox', {name: /便签正文/})).toHaveLength(4);
    const id = notes[0].id;
    expect(textOf(id).maxLength).toBe(20000);
    edit(id, `${'a'.repeat(19999)}😀`);
    expect(textOf(id).value.length).toBe(20000);
  });
});

describe('the exit guard', () => {
  it('lets the window close at once when nothing is unsaved', async () => {
    const {fake} = await startApp({library: notesLibrary()});
    expect(requestClose(fake)).toBe(true);
    expect(fake.window.destroyed).toBe(true);
  });

  it('holds a close back while notes are saved, then closes; a second request meanwhile starts no second save', async () => {
    const library = notesLibrary();
    const held = deferred();
    const {fake} = await startApp({library, handlers: {write_note: () => held.promise}});
    edit(ID1, 'typed and closed at once');
    expect(requestClose(fake)).toBe(false);
    expect(requestClose(fake)).toBe(false);
    await settle();
    expect(writes(fake)).toHaveLength(1);
    expect(document.querySelector('.note-exit-error').textContent).toBe(
      '正在保存便签，保存后退出…',
    );
    held.resolve(library.handlers.write_note({request: writes(fake)[0]}));
    await settle();
    expect(fake.window.destroyed).toBe(true);
    expect(library.notes.state.notes.get(ID1).text).toBe('typed and closed at once');
  });

  it('stays open when saving fails, tells so outside the workbench, and can quit without saving', async () => {
    const library = notesLibrary();
    const {fake} = await startApp({
      library,
      handlers: {
        write_note: () => {
          throw {
            code: 'storage_full',
            message: '本地数据操作失败，请重试或检查备份',
            message_en: 'x',
          };
        },
      },
    });
    edit(ID1, 'cannot be saved');
    requestClose(fake);
    await settle();
    expect(fake.window.destroyed).toBe(false);
    expect(document.querySelector('.note-exit-error').textContent).toContain(
      '便签保存失败，草稿仍在。应用尚未退出。',
    );
    fireEvent.click(screen.getByRole('button', {name: '收藏'}));
    await settle();
    expect(document.querySelector('.note-exit-error').textContent).toContain(
      '便签保存失败，草稿仍在。请返回个人工作台重试，应用尚未退出。',
    );
    fireEvent.click(screen.getByRole('button', {name: '不保存并退出'}));
    await settle();
    expect(fake.window.destroyed).toBe(true);
  });

  it('gives up waiting for a save that does not finish, leaving the choice to the user', async () => {
    const {fake} = await startApp({
      library: notesLibrary(),
      handlers: {write_note: () => new Promise(() => {})},
    });
    edit(ID1, 'the back end hangs');
    requestClose(fake);
    await advance(EXIT_SAVE_LIMIT_MS - 1);
    expect(document.querySelector('.note-exit-error').getAttribute('role')).toBe('status');
    await advance(1);
    expect(document.querySelector('.note-exit-error').getAttribute('role')).toBe('alert');
    fireEvent.click(screen.getByRole('button', {name: '不保存并退出'}));
    await settle();
    expect(fake.window.destroyed).toBe(true);
  });

  it('retries on the next close request after a failure, and closes once the save succeeds', async () => {
    const library = notesLibrary();
    let fail = true;
    const {fake} = await startApp({
      library,
      handlers: {
        write_note: (args) => {
          if (fail) {
            throw {
              code: 'database_busy',
              message: '本地数据操作失败，请重试或检查备份',
              message_en: 'x',
            };
          }
          return library.handlers.write_note(args);
        },
      },
    });
    edit(ID1, 'second time lucky');
    requestClose(fake);
    await settle();
    expect(fake.window.destroyed).toBe(false);
    fail = false;
    requestClose(fake);
    await settle();
    expect(fake.window.destroyed).toBe(true);
  });

  it('without a close listener the page stays usable and the shell closes the window by itself', async () => {
    const {fake} = await startApp({library: notesLibrary(), bridge: {closeListenerFails: true}});
    edit(ID1, 'unsaved');
    expect(fake.closeListening()).toBe(false);
    expect(screen.queryByRole('alert')).toBeNull();
    expect(requestClose(fake)).toBe(true);
  });

  it('asks before unloading the page while a note is unsaved', async () => {
    await startApp({library: notesLibrary()});
    const unload = () => {
      const event = new Event('beforeunload', {cancelable: true});
      window.dispatchEvent(event);
      return event.defaultPrevented;
    };
    expect(unload()).toBe(false);
    edit(ID1, 'unsaved');
    expect(unload()).toBe(true);
    await advance(500);
    expect(unload()).toBe(false);
  });
});
