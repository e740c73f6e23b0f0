// The full search view against the sample library's search: when typed criteria are committed,
// what a page search sends, the lane "page" with its request ids and cancellation, "Load more"
// along the cursor, stale cursors, refreshes, and failures that leave the view usable.
import {fireEvent, screen} from '@testing-library/react';
import {describe, expect, it} from 'vitest';
import {localMidnight} from '../calendar/dates.js';
import {deferred} from '../testing/fakeBridge.js';
import {fileItem, smallLibrary} from '../testing/fixtures.js';
import {advance, settle, startApp, withFakeClock} from '../testing/renderApp.jsx';
import {checkedSearchAnswer, searchPageRequest} from './searchRequest.js';

withFakeClock();

const queryField = () => screen.getByRole('searchbox', {name: '完整搜索词'});
const typeQuery = (text) => fireEvent.change(queryField(), {target: {value: text}});
const pageSearches = (fake) => fake.callsOf('search_page').map((args) => args.request);
const shownNames = () =>
  [...document.querySelectorAll('.resource-title')].map((element) => element.textContent);

async function searchView(options = {}) {
  const started = await startApp({library: smallLibrary(), initialView: 'search', ...options});
  return started;
}

describe('the request of a page search', () => {
  const criteria = {
    committed: {query: ' Report ', path: ''},
    kind: 'all',
    sort: 'relevance',
    scope: 'all',
    workspaceId: 'w1',
    from: '',
    to: '',
  };
  it.each([
    [
      'the query as typed, no optional fields',
      {},
      0,
      null,
      {
        request: {request_id: 7, query: ' Report ', workspace_id: null, kind: 'all'},
        offset: 0,
        sort: 'relevance',
      },
    ],
    [
      'scope "current" is the current workspace',
      {scope: 'current'},
      0,
      null,
      {
        request: {request_id: 7, query: ' Report ', workspace_id: 'w1', kind: 'all'},
        offset: 0,
        sort: 'relevance',
      },
    ],
    [
      'a workspace scope is its id',
      {scope: 'w2', kind: 'file', sort: 'name'},
      0,
      null,
      {
        request: {request_id: 7, query: ' Report ', workspace_id: 'w2', kind: 'file'},
        offset: 0,
        sort: 'name',
      },
    ],
    [
      'the cursor only above offset 0',
      {},
      100,
      {next_offset: 100},
      {
        request: {request_id: 7, query: ' Report ', workspace_id: null, kind: 'all'},
        offset: 100,
        sort: 'relevance',
        cursor: {next_offset: 100},
      },
    ],
    [
      'no cursor at offset 0',
      {},
      0,
      {next_offset: 100},
      {
        request: {request_id: 7, query: ' Report ', workspace_id: null, kind: 'all'},
        offset: 0,
        sort: 'relevance',
      },
    ],
    [
      'dates as local midnights, the through-day whole',
      {from: '2024-03-01', to: '2024-03-09'},
      0,
      null,
      {
        request: {request_id: 7, query: ' Report ', workspace_id: null, kind: 'all'},
        offset: 0,
        sort: 'relevance',
        modified_from: localMidnight(2024, 2, 1),
        modified_to: localMidnight(2024, 2, 10),
      },
    ],
    [
      'a path of blanks goes as typed',
      {committed: {query: ' Report ', path: '  '}},
      0,
      null,
      {
        request: {request_id: 7, query: ' Report ', workspace_id: null, kind: 'all'},
        offset: 0,
        sort: 'relevance',
        path_prefix: '  ',
      },
    ],
  ])('%s', (_, change, offset, cursor, expected) => {
    expect(searchPageRequest({...criteria, ...change}, 7, offset, cursor)).toEqual(expected);
  });

  it.each([
    ['another request id', {request_id: 8, page: {has_more: false}}, '搜索响应标识不匹配，请重试'],
    ['more results without a cursor', {request_id: 7, page: {has_more: true}}, null],
  ])('checks an answer: %s', (_, answer, thrown) => {
    if (thrown) {
      expect(() => checkedSearchAnswer(answer, 7)).toThrow(
        expect.objectContaining({message: thrown}),
      );
    } else {
      expect(checkedSearchAnswer(answer, 7).paginationError.message_en).toBe(
        'Search pagination is incomplete. Please retry.',
      );
    }
  });
});

describe('committing typed criteria', () => {
  it('sends one search 80 ms after the last key, none for the pause in between', async () => {
    const {fake} = await searchView();
    typeQuery('fi');
    await advance(50);
    typeQuery('file 1');
    await advance(79);
    expect(pageSearches(fake)).toEqual([]);
    await advance(1);
    expect(pageSearches(fake).map((request) => request.request.query)).toEqual(['file 1']);
    expect(fake.callsOf('begin_search_session')).toHaveLength(1);
    expect(screen.getByRole('heading', {level: 1}).textContent).toBe('搜索结果：file 1');
    expect(shownNames()).toContain('File 1.docx');
  });

  it('commits a blank query at once, sends nothing and asks for a query', async () => {
    const {fake} = await searchView();
    typeQuery('file');
    await advance(80);
    typeQuery('   ');
    await advance(0);
    expect(pageSearches(fake)).toHaveLength(1);
    expect(screen.getByText('输入名称或路径')).toBeTruthy();
    expect(shownNames()).toEqual([]);
  });

  it('shows the loading state, never "no match", from a commit to its answer', async () => {
    const held = deferred();
    const library = smallLibrary();
    const {fake} = await searchView({library, handlers: {search_page: () => held.promise}});
    // Every text drawn meanwhile: nodes added, and texts as they were before they changed.
    const drawn = [];
    const note = (records) => {
      for (const record of records) {
        record.addedNodes.forEach((node) => drawn.push(node.textContent));
        drawn.push(record.oldValue ?? '');
      }
    };
    const observer = new MutationObserver(note);
    observer.observe(document.body, {
      subtree: true,
      childList: true,
      characterData: true,
      characterDataOldValue: true,
    });
    typeQuery('file');
    await advance(80);
    const shown = document.querySelector('.resources-section').textContent;
    held.resolve(library.handlers.search_page(fake.callsOf('search_page')[0]));
    await settle();
    observer
      .takeRecords()
      .forEach((record) => record.addedNodes.forEach((node) => drawn.push(node.textContent)));
    observer.disconnect();
    expect(shown).toContain('正在读取资料');
    expect(drawn.filter((text) => text.includes('没有匹配的资料'))).toEqual([]);
    expect(shownNames()).toContain('File 1.docx');
  });

  it('puts the focus into the query field on arrival from the sidebar', async () => {
    await startApp({library: smallLibrary()});
    fireEvent.click(screen.getByRole('button', {name: '搜索与筛选'}));
    await settle();
    expect(document.activeElement).toBe(queryField());
  });

  it('commits nothing during a composition, nor on the Enter that ends it', async () => {
    const {fake} = await searchView();
    fireEvent.compositionStart(queryField());
    typeQuery('wen');
    await advance(300);
    expect(pageSearches(fake)).toEqual([]);
    typeQuery('文件');
    fireEvent.compositionEnd(queryField());
    fireEvent.keyDown(queryField(), {key: 'Enter'});
    await settle();
    expect(pageSearches(fake)).toEqual([]);
    await advance(80);
    expect(pageSearches(fake).map((request) => request.request.query)).toEqual(['文件']);
  });

  it('commits at once on Enter, on a kind, and on a date', async () => {
    const {fake} = await searchView();
    typeQuery('file');
    fireEvent.keyDown(queryField(), {key: 'Enter'});
    await settle();
    fireEvent.click(screen.getByRole('button', {name: '文件'}));
    await settle();
    fireEvent.change(screen.getByLabelText('修改日期，从'), {target: {value: '2024-03-01'}});
    await settle();
    expect(
      pageSearches(fake).map((request) => [request.request.kind, request.modified_from ?? null]),
    ).toEqual([
      ['all', null],
      ['file', null],
      ['file', localMidnight(2024, 2, 1)],
    ]);
  });
});

describe('the lane "page"', () => {
  it('never lets an older answer replace a newer one, and cancels the superseded search', async () => {
    const library = smallLibrary({files: 12});
    const answers = [];
    const {fake} = await searchView({
      library,
      handlers: {
        search_page: (args) => {
          const held = deferred();
          answers.push({args, held});
          return held.promise;
        },
      },
    });
    typeQuery('file 1');
    await advance(80);
    typeQuery('file 2');
    await settle();
    expect(fake.callsOf('cancel_search')).toEqual([
      {
        lane: 'page',
        requestId: answers[0].args.request.request.request_id,
        session: 'search-session-1',
      },
    ]);
    await advance(80);
    const [older, newer] = answers;
    newer.held.resolve(library.handlers.search_page(newer.args));
    await settle();
    // The older search had finished before its cancellation reached the back end.
    older.held.resolve({
      request_id: older.args.request.request.request_id,
      page: {...library.triple(), items: [fileItem('r1', 'File 1.docx')], has_more: false},
    });
    await settle();
    expect(shownNames()).toEqual(['File 2.docx']);
    expect(screen.getByRole('heading', {level: 1}).textContent).toBe('搜索结果：file 2');
  });

  it('pages through 250 results with the cursor, without repeats', async () => {
    const {fake} = await searchView({library: smallLibrary({files: 250})});
    typeQuery('file');
    await advance(80);
    expect(document.querySelectorAll('.resource-row').length).toBeGreaterThan(0);
    fireEvent.click(screen.getByRole('button', {name: '加载更多'}));
    await settle();
    fireEvent.click(screen.getByRole('button', {name: '加载更多'}));
    await settle();
    const sent = pageSearches(fake);
    expect(sent.map((request) => [request.offset, request.cursor?.next_offset ?? null])).toEqual([
      [0, null],
      [100, 100],
      [200, 200],
    ]);
    expect(new Set(sent.map((request) => request.request.request_id)).size).toBe(3);
    expect(screen.queryByRole('button', {name: '加载更多'})).toBeNull();
  });

  it('starts again at page one after a stale cursor, with a toast', async () => {
    const library = smallLibrary({files: 150});
    const {fake} = await searchView({library});
    typeQuery('file');
    await advance(80);
    library.state.revision += 1;
    fireEvent.click(screen.getByRole('button', {name: '加载更多'}));
    await settle();
    expect(pageSearches(fake).map((request) => request.offset)).toEqual([0, 100, 0]);
    expect(screen.getByRole('status').textContent).toContain('资料已更新，正在重新加载搜索结果');
    expect(screen.queryByRole('alert')).toBeNull();
    expect(screen.getByRole('button', {name: '加载更多'})).toBeTruthy();
  });

  it('re-reads as many pages as are shown when the library changes', async () => {
    const library = smallLibrary({files: 250});
    const {fake} = await searchView({library});
    typeQuery('file');
    await advance(80);
    fireEvent.click(screen.getByRole('button', {name: '加载更多'}));
    await settle();
    fake.calls.length = 0;
    library.changed();
    await advance(30);
    expect(pageSearches(fake).map((request) => request.offset)).toEqual([0, 100]);
    expect(fake.callsOf('overview')).toHaveLength(1);
  });
});

describe('failures leave the view usable', () => {
  it.each([
    [
      'an answer for another request',
      (answer) => ({...answer, request_id: answer.request_id + 1}),
      '搜索响应标识不匹配，请重试',
    ],
    [
      'more results without a cursor',
      (answer) => {
        const {next_cursor: _, ...rest} = answer;
        return {...rest, page: {...answer.page, has_more: true}};
      },
      '搜索分页信息不完整，请重试',
    ],
    [
      'a refusal of the back end',
      () => {
        throw {
          code: 'invalid_input',
          message: '搜索内容过长',
          message_en: 'The search text is too long.',
        };
      },
      '搜索内容过长',
    ],
  ])('%s: the banner, and the results on screen kept inert', async (_, spoil, message) => {
    const library = smallLibrary();
    let spoiled = false;
    await searchView({
      library,
      handlers: {
        search_page: async (args) => {
          const answer = await library.handlers.search_page(args);
          return spoiled ? spoil(answer) : answer;
        },
      },
    });
    typeQuery('file');
    await advance(80);
    spoiled = true;
    typeQuery('file 1');
    await advance(80);
    expect(screen.getByRole('alert').textContent).toContain(message);
    expect(shownNames()).toEqual(['File 1.docx', 'File 2.docx', 'File 3.docx']);
    expect(screen.getByRole('checkbox', {name: '选择 File 1.docx'}).disabled).toBe(true);
    spoiled = false;
    typeQuery('file 2');
    await advance(80);
    expect(screen.queryByRole('alert')).toBeNull();
    expect(shownNames()).toEqual(['File 2.docx']);
  });

  it('stops searching with the restart message once the request ids are used up', async () => {
    const {fake} = await searchView({client: {firstRequestId: 4294967295}});
    typeQuery('file');
    await advance(80);
    expect(screen.getByRole('alert').textContent).toContain('搜索会话计数已满，请重启应用');
    expect(pageSearches(fake)).toEqual([]);
  });

  it('renders names and paths from the library as text', async () => {
    const library = smallLibrary();
    library.state.resources.set('x1', fileItem('x1', '<img src=x onerror="window.__pwned=1">.txt'));
    await searchView({library});
    typeQuery('img');
    await advance(80);
    expect(document.querySelector('.resource-row img')).toBeNull();
    expect(shownNames()).toEqual(['<img src=x onerror="window.__pwned=1">.txt']);
    expect(window.__pwned).toBeUndefined();
  });
});
