import {describe, expect, it, vi} from 'vitest';
import {appendPage, createPageCache, pageCacheKey, usableCachedPage} from './catalogState.js';
import {createCommandClient} from './commands.js';
import {errorText} from './errors.js';

const UUID_V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

function recordingClient(answer = () => null, options) {
  const sent = [];
  const invoke = vi.fn((command, args) => {
    sent.push([command, args]);
    try {
      return Promise.resolve(answer(command, args));
    } catch (error) {
      return Promise.reject(error);
    }
  });
  return {sent, invoke, ...createCommandClient(invoke, options)};
}

describe('errorText', () => {
  const both = {code: 'x', message: '中文消息', message_en: 'English message'};
  it.each([
    ['a record in Chinese', both, 'zh', '中文消息'],
    ['a record in English', both, 'en', 'English message'],
    [
      'an empty English text in English falls back to Chinese',
      {message: '仅中文', message_en: ''},
      'en',
      '仅中文',
    ],
    ['a missing English text falls back to Chinese', {message: '仅中文'}, 'en', '仅中文'],
    ['a record with neither text, Chinese', {code: 'x'}, 'zh', '操作失败，请重试'],
    [
      'a record with neither text, English',
      {code: 'x', message: '', message_en: ''},
      'en',
      'Operation failed. Please try again.',
    ],
    ['null in English', null, 'en', 'Operation failed. Please try again.'],
    ['undefined in Chinese', undefined, 'zh', '操作失败，请重试'],
    ['a plain text in Chinese', 'command not allowed', 'zh', 'command not allowed'],
    ['a plain text in English', 'command not allowed', 'en', 'command not allowed'],
    ['an empty text', '', 'en', 'Operation failed. Please try again.'],
    ['a number', 42, 'zh', '操作失败，请重试'],
    [
      'non-text messages',
      {message: 7, message_en: {}},
      'en',
      'Operation failed. Please try again.',
    ],
  ])('%s', (_, cause, language, expected) => {
    expect(errorText(cause, language)).toBe(expected);
  });
});

describe('the command facade', () => {
  it.each([
    ['updateStatus', [], 'update_status', {}],
    ['checkUpdate', [], 'check_update', {download: false}],
    ['checkUpdate', [true], 'check_update', {download: true}],
    ['setUpdateAutomatic', [true], 'set_update_automatic', {enabled: true}],
    [
      'installUpdate',
      [{view: 'home', language: 'en'}],
      'install_update',
      {resume: {view: 'home', language: 'en'}},
    ],
    ['takeUpdateResume', [], 'take_update_resume', {}],
    ['notes', [], 'notes', {}],
    ['writeNote', [{id: 'n'}], 'write_note', {request: {id: 'n'}}],
    ['timeline', [{offset: 0}], 'timeline', {request: {offset: 0}}],
    ['webMetadata', ['https://a.example'], 'fetch_web_metadata', {url: 'https://a.example'}],
    [
      'importDrop',
      ['tok', null, true, 'zh'],
      'import_drop',
      {token: 'tok', workspaceId: null, authorize: true, language: 'zh'},
    ],
    ['cancelDrop', ['tok'], 'cancel_drop', {token: 'tok'}],
    ['pickFiles', ['w1', 'en'], 'pick_files', {workspaceId: 'w1', language: 'en'}],
    ['overview', [], 'overview', {}],
    ['documentTracking', [], 'document_tracking', {}],
    [
      'setDocumentTracking',
      ['root1', false],
      'set_document_tracking',
      {rootId: 'root1', enabled: false},
    ],
    ['resources', [{offset: 100}], 'resources', {query: {offset: 100}}],
    ['pickRoot', ['zh'], 'pick_root', {language: 'zh', suggestion: null}],
    ['pickRoot', ['en', 'downloads'], 'pick_root', {language: 'en', suggestion: 'downloads'}],
    ['rescan', [], 'rescan', {}],
    ['open', ['r1'], 'open_resource', {id: 'r1'}],
    ['reveal', ['r1'], 'reveal_resource', {id: 'r1'}],
    ['relink', ['r1', 'zh'], 'pick_relink', {id: 'r1', language: 'zh'}],
    ['backup', ['en'], 'backup', {language: 'en'}],
    ['restore', ['zh'], 'restore', {language: 'zh'}],
  ])('%s(%j) sends %s %j', async (entry, args, command, argumentObject) => {
    const client = recordingClient();
    await client.commands[entry](...args);
    expect(client.sent).toEqual([[command, argumentObject]]);
  });

  it('gives every mutate a new UUID v4 operation id, also when the same change is sent again', async () => {
    const client = recordingClient();
    const change = {type: 'favorite', id: 'r1', value: true};
    for (let attempt = 0; attempt < 50; attempt += 1) {
      await client.commands.mutate(change);
    }
    const ids = client.sent.map(([command, args]) => {
      expect(command).toBe('mutate');
      expect(args.request.mutation).toEqual(change);
      return args.request.operation_id;
    });
    ids.forEach((id) => expect(id).toMatch(UUID_V4));
    expect(new Set(ids).size).toBe(ids.length);
  });

  it('passes a rejection on unchanged', async () => {
    const failure = {code: 'conflict', message: '冲突', message_en: 'Conflict'};
    const client = recordingClient(() => {
      throw failure;
    });
    await expect(client.commands.overview()).rejects.toBe(failure);
  });
});

describe('search sessions and request ids', () => {
  it('begins one session for all searches and adds it to both lanes', async () => {
    const client = recordingClient((command) =>
      command === 'begin_search_session' ? 'S1' : {ok: true},
    );
    await Promise.all([
      client.commands.search({request_id: 1}),
      client.commands.searchPage({request: {request_id: 2}}),
    ]);
    expect(client.sent).toEqual([
      ['begin_search_session', {}],
      ['search', {request: {request_id: 1}, session: 'S1'}],
      ['search_page', {request: {request: {request_id: 2}}, session: 'S1'}],
    ]);
  });

  it('asks again for a session after a failed call, and fails the search with that error', async () => {
    let fail = true;
    const failure = {
      code: 'internal_error',
      message: '后台任务未能完成',
      message_en: 'The background task could not be completed.',
    };
    const client = recordingClient((command) => {
      if (command === 'begin_search_session' && fail) {
        fail = false;
        throw failure;
      }
      return command === 'begin_search_session' ? 'S2' : 'answer';
    });
    await expect(client.commands.search({request_id: 1})).rejects.toBe(failure);
    await expect(client.commands.search({request_id: 2})).resolves.toBe('answer');
    expect(client.sent.filter(([command]) => command === 'begin_search_session')).toHaveLength(2);
  });

  it('resolves cancelSearch false without sending anything before a session exists', async () => {
    const client = recordingClient();
    await expect(client.commands.cancelSearch('page', 3)).resolves.toBe(false);
    expect(client.sent).toEqual([]);
  });

  it('cancels with the held session', async () => {
    const client = recordingClient((command) => (command === 'begin_search_session' ? 'S1' : true));
    await client.searchSession();
    await expect(client.commands.cancelSearch('quick', 4)).resolves.toBe(true);
    expect(client.sent[1]).toEqual(['cancel_search', {lane: 'quick', requestId: 4, session: 'S1'}]);
  });

  it('counts request ids up to 4294967295 and then refuses with the restart message', () => {
    const fresh = recordingClient();
    expect([
      fresh.nextSearchRequestId(),
      fresh.nextSearchRequestId(),
      fresh.nextSearchRequestId(),
    ]).toEqual([1, 2, 3]);
    const nearEnd = recordingClient(undefined, {firstRequestId: 4294967294});
    expect(nearEnd.nextSearchRequestId()).toBe(4294967295);
    expect(() => nearEnd.nextSearchRequestId()).toThrow(
      expect.objectContaining({
        message: '搜索会话计数已满，请重启应用',
        message_en: 'Restart the app to renew search',
      }),
    );
  });

  it.each([
    ['search_cancelled is ignored', {code: 'search_cancelled'}, 0],
    ['any other failure is a console warning', {code: 'internal_error'}, 1],
  ])('cancelSearchQuietly: %s', async (_, failure, warnings) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const client = recordingClient((command) => {
      if (command === 'cancel_search') {
        throw failure;
      }
      return 'S1';
    });
    await client.searchSession();
    client.cancelSearchQuietly('page', 9);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(warn).toHaveBeenCalledTimes(warnings);
    if (warnings) {
      expect(warn).toHaveBeenCalledWith('搜索取消失败', failure);
    }
    warn.mockRestore();
  });
});

describe('the workspace page cache', () => {
  const known = {session: 's', version: 1, revision: 5};
  const page = (revision) => ({
    session: 's',
    permission_version: 1,
    revision,
    items: [],
    has_more: false,
  });

  it('keeps 12 pages: a thirteenth pushes the oldest out; writing a key again makes it the newest', () => {
    const cache = createPageCache();
    const keys = Array.from({length: 13}, (_, index) =>
      pageCacheKey(`w${index}`, 'all', 'modified'),
    );
    keys.slice(0, 12).forEach((key) => cache.put(key, page(5)));
    cache.put(keys[0], page(5));
    cache.get(keys[1]);
    cache.put(keys[12], page(5));
    expect(cache.keys()).toHaveLength(12);
    expect(cache.get(keys[1])).toBeUndefined();
    expect(cache.get(keys[0])).toBeDefined();
    expect(cache.keys().at(-1)).toBe(keys[12]);
    expect(cache.keys()[0]).toBe(keys[2]);
  });

  it('names an entry by the JSON text of [workspace, kind, mode]', () => {
    expect(pageCacheKey('w1', 'all', 'modified')).toBe('["w1","all","modified"]');
  });

  it.each([
    ['the same state', page(5), known, false, true],
    ['an older revision than known', page(5), {...known, revision: 6}, false, false],
    ['another session', {...page(5), session: 't'}, known, false, false],
    ['another permission version', {...page(5), permission_version: 2}, known, false, false],
    ['while changes are pending', page(5), known, true, false],
    ['nothing stored', undefined, known, false, false],
  ])('a cached page is used only in the known state: %s', (_, stored, state, pending, usable) => {
    expect(usableCachedPage(stored, state, pending) !== null).toBe(usable);
  });
});

it('appends a page without repeating items already shown', () => {
  const shown = {revision: 1, items: [{id: 'a'}, {id: 'b'}], has_more: true};
  const next = {revision: 1, items: [{id: 'b'}, {id: 'c'}], has_more: false};
  expect(appendPage(shown, next)).toEqual({
    revision: 1,
    items: [{id: 'a'}, {id: 'b'}, {id: 'c'}],
    has_more: false,
  });
});

it('appends again to a list that was appended to before, without the ids added since', () => {
  const shown = {items: [{id: 'a'}], has_more: true};
  const first = appendPage(shown, {items: [{id: 'b'}], has_more: true});
  const second = appendPage(first, {items: [{id: 'a'}, {id: 'c'}], has_more: false});
  expect(second.items.map((item) => item.id)).toEqual(['a', 'b', 'c']);
  expect(
    appendPage(shown, {items: [{id: 'b'}], has_more: true}).items.map((item) => item.id),
  ).toEqual(['a', 'b']);
});
