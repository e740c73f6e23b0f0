// The quick search dialog against the sample library: grouping and the best match, the keyboard
// (↑ ↓ ↵ Esc, Tab, Ctrl+K), add mode, the lane "quick" with its request ids and cancellation, and
// "View all results".
import {fireEvent, screen, within} from '@testing-library/react';
import {describe, expect, it} from 'vitest';
import {arrangeQuickResults, steppedIndex} from '../app/quickSearch.js';
import {deferred} from '../testing/fakeBridge.js';
import {fileItem, root, webItem} from '../testing/fixtures.js';
import {createSampleLibrary} from '../testing/sampleLibrary.js';
import {advance, settle, startApp, withFakeClock} from '../testing/renderApp.jsx';

withFakeClock();

function library(extra = {}) {
  return createSampleLibrary({
    resources: [
      fileItem('f1', 'Report 2024.docx'),
      fileItem('f2', 'report notes.txt', {location: '/home/user/Work/report notes.txt'}),
      webItem('l1', 'Reporting wiki', 'https://wiki.example.com/report'),
      fileItem('f3', '报告 草稿.docx'),
    ],
    workspaces: [
      {id: 'w1', name: 'Reports', members: ['f1']},
      {id: 'w2', name: 'Other', members: []},
    ],
    roots: [root('root1', '/home/user/Documents')],
    now: new Date(2024, 4, 15, 12, 0).getTime(),
    ...extra,
  });
}

const field = () => screen.getByRole('combobox', {name: '全局搜索'});
const key = (name, options = {}) => fireEvent.keyDown(field(), {key: name, ...options});
const options = () => screen.queryAllByRole('option');
const highlighted = () =>
  document.querySelector('.search-result.highlighted .search-result-name')?.textContent ?? null;

async function typeQuick(text) {
  fireEvent.change(field(), {target: {value: text}});
  await advance(80);
}

describe('arranging the answer', () => {
  const item = (id, kind, name) => ({id, kind, name});
  it.each([
    [
      'kinds in the order workspace, file, link; the best match found among them',
      [
        item('a', 'file', 'A'),
        item('b', 'web', 'B'),
        item('c', 'workspace', 'C'),
        item('d', 'file', 'D'),
      ],
      ['c', 'a', 'd', 'b'],
      1,
    ],
    [
      'no best match when the first two names are equal ignoring case',
      [item('a', 'file', 'Report'), item('b', 'file', 'report')],
      ['a', 'b'],
      -1,
    ],
    ['no best match without results', [], [], -1],
  ])('%s', (_, items, order, best) => {
    const {held, best: found} = arrangeQuickResults(items);
    expect(held.map((entry) => entry.id)).toEqual(order);
    expect(found).toBe(best);
  });

  it.each([
    [-1, -1, 4, true, 0],
    [-1, -1, 4, false, 3],
    [-1, 2, 4, true, 3],
    [3, 0, 4, true, 0],
    [0, 2, 4, false, 3],
  ])(
    'arrow from active %i (default %i) over %i results, down %s → %i',
    (active, fallback, count, down, next) => {
      expect(steppedIndex(active, fallback, count, down)).toBe(next);
    },
  );
});

describe('searching as you type', () => {
  it('groups files, links and workspaces and preselects the best match', async () => {
    const {fake} = await startApp({library: library()});
    await typeQuick('report');
    expect(fake.callsOf('search')).toEqual([
      {
        request: {request_id: 1, query: 'report', workspace_id: null, kind: 'all'},
        session: 'search-session-1',
      },
    ]);
    const groups = [...document.querySelectorAll('.search-group')].map((group) =>
      group.getAttribute('aria-label'),
    );
    expect(groups).toEqual(['文件', '网页', '工作区']);
    expect(within(document.querySelector('#search-group-workspace')).getByRole('option').id).toBe(
      'search-result-0',
    );
    expect(highlighted()).toBe('Report 2024.docx');
    expect(field().getAttribute('aria-activedescendant')).toBe('search-result-1');
    const jumps = within(screen.getByRole('group', {name: '结果分类'})).getAllByRole('button');
    expect(jumps.map((button) => button.getAttribute('aria-label'))).toEqual([
      '跳到文件结果',
      '跳到网页结果',
      '跳到工作区结果',
    ]);
  });

  it('shows the prompt for a blank text and sends nothing', async () => {
    const {fake} = await startApp({library: library()});
    fireEvent.click(field());
    await typeQuick('   ');
    expect(screen.getByText('输入名称或路径')).toBeTruthy();
    expect(screen.queryByText('没有匹配资料')).toBeNull();
    expect(fake.callsOf('search')).toEqual([]);
  });

  it('opens nothing on an Enter before the answer, and the best match once it came', async () => {
    const {fake} = await startApp({library: library()});
    fireEvent.change(field(), {target: {value: 'report 2024'}});
    key('Enter');
    await settle();
    expect(fake.callsOf('open_resource')).toEqual([]);
    await advance(80);
    key('Enter');
    await settle();
    expect(fake.callsOf('open_resource')).toEqual([{id: 'f1'}]);
    expect(screen.queryByRole('dialog', {name: '快捷搜索'})).toBeNull();
  });

  it('moves with the arrows one step per press, ignoring repeats, and wraps', async () => {
    const lib = createSampleLibrary({
      resources: [
        fileItem('a', 'Plan.docx'),
        fileItem('b', 'plan.docx', {location: '/x/plan.docx'}),
        fileItem('c', 'Plan.docx.bak'),
      ],
      roots: [root('r', '/home')],
    });
    const {fake} = await startApp({library: lib});
    await typeQuick('plan.docx');
    expect(highlighted()).toBeNull();
    key('Enter');
    await settle();
    expect(fake.callsOf('open_resource')).toEqual([]);
    key('ArrowUp');
    expect(highlighted()).toBe('Plan.docx.bak');
    key('ArrowDown', {repeat: true});
    expect(highlighted()).toBe('Plan.docx.bak');
    key('ArrowDown');
    expect(highlighted()).toBe('Plan.docx');
  });

  it('never shows an older answer over a newer one, and cancels the superseded search', async () => {
    const lib = library();
    const answers = [];
    const {fake} = await startApp({
      library: lib,
      handlers: {
        search: (args) => {
          const held = deferred();
          answers.push({args, held});
          return held.promise;
        },
      },
    });
    await typeQuick('rep');
    fireEvent.change(field(), {target: {value: '报告'}});
    await settle();
    expect(fake.callsOf('cancel_search')).toEqual([
      {lane: 'quick', requestId: 1, session: 'search-session-1'},
    ]);
    await advance(80);
    answers[1].held.resolve(lib.handlers.search(answers[1].args));
    await settle();
    answers[0].held.resolve({
      request_id: 1,
      page: {...lib.triple(), items: [fileItem('f1', 'Report 2024.docx')], has_more: false},
    });
    await settle();
    expect(
      options().map((option) => option.querySelector('.search-result-name').textContent),
    ).toEqual(['报告 草稿.docx']);
  });

  it('ignores search_cancelled and shows other failures in the banner, keeping the old results', async () => {
    const lib = library();
    let failure = null;
    await startApp({
      library: lib,
      handlers: {
        search: (args) => {
          if (failure) {
            throw failure;
          }
          return lib.handlers.search(args);
        },
      },
    });
    await typeQuick('report');
    failure = {code: 'search_cancelled', message: '搜索已取消', message_en: 'Search cancelled.'};
    await typeQuick('report 2');
    expect(screen.queryByRole('alert')).toBeNull();
    failure = {
      code: 'database_busy',
      message: '本地数据操作失败，请重试或检查备份',
      message_en: 'x',
    };
    await typeQuick('report 20');
    expect(screen.getByRole('alert').textContent).toContain('本地数据操作失败，请重试或检查备份');
    expect(screen.getByRole('dialog', {name: '快捷搜索'})).toBeTruthy();
  });

  it('resets the whole catalogue for an answer of another session', async () => {
    const lib = library();
    const {fake} = await startApp({library: lib});
    lib.state.session = 'session-2';
    await typeQuick('report');
    await settle();
    expect(fake.callsOf('overview').length).toBeGreaterThan(1);
  });
});

describe('opening, closing and keys', () => {
  it('closes with Escape, sends cancel_search for a running search, and keeps the text until navigation', async () => {
    const lib = library();
    const held = deferred();
    const {fake} = await startApp({library: lib, handlers: {search: () => held.promise}});
    fireEvent.change(field(), {target: {value: 'report'}});
    await advance(80);
    fireEvent.keyDown(window, {key: 'Escape'});
    await settle();
    expect(screen.queryByRole('dialog', {name: '快捷搜索'})).toBeNull();
    expect(document.activeElement).toBe(field());
    expect(fake.callsOf('cancel_search')).toEqual([
      {lane: 'quick', requestId: 1, session: 'search-session-1'},
    ]);
    held.resolve({
      request_id: 1,
      page: {...lib.triple(), items: [fileItem('f1', 'Report 2024.docx')], has_more: false},
    });
    await settle();
    fireEvent.click(field());
    expect(field().value).toBe('report');
    fireEvent.click(screen.getByRole('button', {name: '收藏'}));
    await settle();
    expect(field().value).toBe('');
  });

  it('opens with Ctrl+K, but not while the action form is open', async () => {
    await startApp({library: library()});
    fireEvent.keyDown(window, {key: 'k', ctrlKey: true});
    expect(screen.getByRole('dialog', {name: '快捷搜索'})).toBeTruthy();
    expect(document.activeElement).toBe(field());
    fireEvent.keyDown(window, {key: 'Escape'});
    fireEvent.click(screen.getAllByRole('button', {name: '添加网页'})[0]);
    await settle();
    fireEvent.keyDown(window, {key: 'K', ctrlKey: true});
    expect(screen.queryByRole('dialog', {name: '快捷搜索'})).toBeNull();
  });

  it('keeps Tab inside the dialog and closes on a press outside', async () => {
    await startApp({library: library()});
    fireEvent.click(field());
    const dialog = screen.getByRole('dialog', {name: '快捷搜索'});
    key('Tab', {shiftKey: true});
    expect(document.activeElement).toBe(
      within(dialog).getByRole('button', {name: '查看全部搜索结果'}),
    );
    fireEvent.keyDown(document.activeElement, {key: 'Tab'});
    expect(document.activeElement).toBe(field());
    fireEvent.mouseDown(document.querySelector('.sidebar'));
    expect(screen.queryByRole('dialog', {name: '快捷搜索'})).toBeNull();
  });

  it('carries the text, kind and scope into the full search, with a way back', async () => {
    const {fake} = await startApp({library: library()});
    fireEvent.click(screen.getByText('Reports', {selector: '.workspace-link-name'}));
    await settle();
    fireEvent.click(field());
    fireEvent.click(screen.getByRole('button', {name: '当前工作区'}));
    fireEvent.click(
      within(document.querySelector('.quick-sidebar')).getByRole('button', {name: '文件'}),
    );
    await typeQuick('report');
    fireEvent.click(screen.getByRole('button', {name: '查看全部搜索结果'}));
    await settle();
    expect(fake.callsOf('search_page').at(-1).request).toEqual({
      request: {request_id: 2, query: 'report', workspace_id: 'w1', kind: 'file'},
      offset: 0,
      sort: 'relevance',
    });
    expect(screen.getByRole('searchbox', {name: '完整搜索词'}).value).toBe('report');
    fireEvent.click(screen.getByRole('button', {name: '返回：Reports'}));
    await settle();
    expect(document.querySelector('main').dataset.workspaceId).toBe('w1');
  });
});

describe('add mode', () => {
  it('asks for files over all workspaces, marks those already added, and keeps the dialog open', async () => {
    const lib = library();
    const {fake} = await startApp({library: lib});
    fireEvent.click(screen.getByText('Reports', {selector: '.workspace-link-name'}));
    await settle();
    fireEvent.click(screen.getByRole('button', {name: '添加文件'}));
    await typeQuick('report');
    expect(fake.callsOf('search').at(-1).request).toEqual({
      request_id: 1,
      query: 'report',
      workspace_id: null,
      kind: 'file',
    });
    expect(screen.getByText('添加到：Reports')).toBeTruthy();
    const added = screen.getByRole('option', {name: /Report 2024\.docx/});
    expect(added.disabled).toBe(true);
    expect(added.textContent).toContain('已加入');
    fireEvent.click(screen.getByRole('option', {name: /report notes\.txt/}));
    await advance(100);
    await advance(100);
    expect(fake.callsOf('mutate').map((args) => args.request.mutation)).toEqual([
      {type: 'link', workspace_id: 'w1', resource_ids: ['f2']},
    ]);
    expect(screen.getByRole('dialog', {name: '快捷搜索'})).toBeTruthy();
    expect(screen.getByRole('option', {name: /report notes\.txt/}).textContent).toContain('已加入');
  });
});
