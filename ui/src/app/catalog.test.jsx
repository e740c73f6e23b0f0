// The consistency rules of the App against a fake bridge: list loads, refreshes, events, the
// page cache and the overview polling.
import {fireEvent, screen} from '@testing-library/react';
import {describe, expect, it} from 'vitest';
import {deferred} from '../testing/fakeBridge.js';
import {pageOf, root, smallLibrary} from '../testing/fixtures.js';
import {advance, settle, startApp, withFakeClock} from '../testing/renderApp.jsx';

withFakeClock();

// The catalogue's commands, without what the notes and the updater read once at start.
const STARTUP_READS = new Set(['notes', 'update_status', 'take_update_resume']);
const commandsOf = (fake) =>
  fake.calls.map((call) => call.command).filter((command) => !STARTUP_READS.has(command));
const navButton = (name) => screen.getByRole('button', {name});

describe('the first list load', () => {
  it('reads the overview first, then the page of the initial view', async () => {
    const library = smallLibrary();
    const overview = deferred();
    const {fake} = await startApp({library, handlers: {overview: () => overview.promise}});
    expect(commandsOf(fake)).toEqual(['overview']);
    expect(screen.getByRole('status').textContent).toContain('正在读取资料');
    overview.resolve(library.handlers.overview());
    await settle();
    expect(fake.callsOf('resources')).toEqual([
      {query: {workspace_id: null, kind: 'all', mode: 'modified', offset: 0}},
    ]);
    expect(screen.getByText('File 1.docx')).toBeTruthy();
  });

  it('shows a failed overview as "Loading failed" and loads everything again on "Try again"', async () => {
    const library = smallLibrary();
    let fail = true;
    const {fake} = await startApp({
      library,
      handlers: {
        overview: () => {
          if (fail) {
            throw {
              code: 'database_busy',
              message: '本地数据操作失败，请重试或检查备份',
              message_en: 'The local data operation failed. Try again or check your backup.',
            };
          }
          return library.handlers.overview();
        },
      },
    });
    fireEvent.click(screen.getByRole('button', {name: 'EN'}));
    expect(screen.getByRole('alert').textContent).toContain(
      'The local data operation failed. Try again or check your backup.',
    );
    expect(screen.getAllByText('Loading failed')).toHaveLength(2);
    fail = false;
    fireEvent.click(screen.getByRole('button', {name: 'Try again'}));
    await settle();
    expect(screen.queryByRole('alert')).toBeNull();
    expect(screen.getByText('File 1.docx')).toBeTruthy();
    expect(commandsOf(fake).filter((command) => command === 'overview')).toHaveLength(2);
  });

  it('drops a list answer that arrives after the user navigated elsewhere', async () => {
    const library = smallLibrary();
    const late = deferred();
    let first = true;
    await startApp({
      library,
      handlers: {
        resources: (args) => {
          if (first) {
            first = false;
            return late.promise;
          }
          return library.handlers.resources(args);
        },
      },
    });
    fireEvent.click(navButton('收藏'));
    await settle();
    late.resolve(pageOf(2, library.triple()));
    await settle();
    expect(screen.queryByText('Paged 0.txt')).toBeNull();
    expect(screen.getByText('还没有收藏的资料')).toBeTruthy();
  });
});

describe('catalog-changed', () => {
  it.each([
    ['the same revision causes nothing', (state) => state, []],
    ['a lower revision causes nothing', (state) => ({...state, revision: state.revision - 1}), []],
    [
      'a higher revision refreshes once after 30 ms',
      (state) => ({...state, revision: state.revision + 1}),
      ['overview', 'resources'],
    ],
    ['a null payload resets everything', () => null, ['overview', 'resources']],
    [
      'another session resets everything',
      (state) => ({...state, session: 'other'}),
      ['overview', 'resources'],
    ],
    [
      'another permission version resets everything',
      (state) => ({...state, permission_version: 9}),
      ['overview', 'resources'],
    ],
  ])('%s', async (_, payloadOf, expected) => {
    const library = smallLibrary({revision: 5});
    const {fake} = await startApp({library});
    fake.calls.length = 0;
    fake.emit('catalog-changed', payloadOf(library.triple()));
    await advance(29);
    if (
      expected.length > 0 &&
      payloadOf(library.triple())?.session === library.state.session &&
      payloadOf(library.triple()).permission_version === library.state.permission_version
    ) {
      expect(commandsOf(fake)).toEqual([]);
    }
    await advance(10);
    expect(commandsOf(fake)).toEqual(expected);
  });

  it('empties the list, overview and selection on a reset before reading them again', async () => {
    const library = smallLibrary();
    const overview = deferred();
    const {fake} = await startApp({library});
    fireEvent.click(screen.getByRole('checkbox', {name: '选择 File 1.docx'}));
    fake.handlers.overview = () => overview.promise;
    fake.emit('catalog-changed', null);
    await settle();
    expect(screen.queryByText('File 1.docx')).toBeNull();
    expect(screen.getByRole('status').textContent).toContain('正在读取资料');
    overview.resolve(library.handlers.overview());
    await settle();
    expect(screen.getByRole('checkbox', {name: '选择 File 1.docx'}).checked).toBe(false);
  });

  it('costs one refresh for a burst of two events 10 ms apart', async () => {
    const library = smallLibrary({revision: 5});
    const {fake} = await startApp({library});
    fake.calls.length = 0;
    fake.emit('catalog-changed', {...library.triple(), revision: 6});
    await advance(10);
    fake.emit('catalog-changed', {...library.triple(), revision: 7});
    await advance(100);
    expect(commandsOf(fake)).toEqual(['overview', 'resources']);
  });
});

describe('the refresh', () => {
  // Overview answers at the revisions given in turn; pages always at revision 9.
  function splitLibrary(overviewRevisions) {
    const library = smallLibrary({revision: 9});
    const revisions = [...overviewRevisions];
    const handlers = {
      overview: () => ({
        ...library.handlers.overview(),
        revision: revisions.length ? revisions.shift() : 9,
      }),
    };
    return {library, handlers};
  }

  it.each([
    ['a stale first attempt is followed at once by a second', [9, 8, 9], null, 2],
    [
      'two stale attempts show the banner',
      [9, 8, 8],
      'Resources are changing. Please try again.',
      2,
    ],
  ])('%s', async (_, revisions, bannerText, attempts) => {
    const {library, handlers} = splitLibrary(revisions);
    const {fake} = await startApp({library, handlers});
    fireEvent.click(screen.getByRole('button', {name: 'EN'}));
    fake.calls.length = 0;
    fake.emit('catalog-changed', {...library.triple(), revision: 10});
    await advance(30);
    expect(fake.callsOf('overview')).toHaveLength(attempts);
    expect(fake.callsOf('resources')).toHaveLength(attempts);
    if (bannerText) {
      expect(screen.getByRole('alert').textContent).toContain(bannerText);
    } else {
      expect(screen.queryByRole('alert')).toBeNull();
    }
    expect(screen.getByText('File 1.docx')).toBeTruthy();
  });

  it('re-reads as many pages as are shown and keeps only selected ids still listed', async () => {
    const library = smallLibrary({files: 150});
    const {fake} = await startApp({library});
    // Selected first: "Load more" scrolls the list to the new rows, away from this one.
    fireEvent.click(screen.getByRole('checkbox', {name: '选择 File 1.docx'}));
    fireEvent.click(screen.getByRole('button', {name: '加载更多'}));
    await settle();
    library.state.resources.get('r1').status = 'permission_denied';
    fake.calls.length = 0;
    fake.emit('catalog-changed', {...library.triple(), revision: library.state.revision + 1});
    await advance(30);
    expect(fake.callsOf('resources').map((args) => args.query.offset)).toEqual([0, 100]);
    expect(screen.queryByText('1 项已选择')).toBeNull();
  });

  it('refreshes at once, without the debounce, when a resource was opened', async () => {
    const library = smallLibrary();
    const {fake} = await startApp({library});
    fake.calls.length = 0;
    fake.emit('resource-opened', null);
    await settle();
    expect(commandsOf(fake)).toEqual(['overview', 'resources']);
  });
});

describe('changes announced while an action runs', () => {
  it.each([
    ['a change with a result refreshes at once when it ends', 'favorite', 0],
    ['an action answering null refreshes 30 ms after it ends', 'reveal', 30],
  ])('%s', async (_, action, delay) => {
    const library = smallLibrary({revision: 3});
    const answer = deferred();
    const {fake} = await startApp({
      library,
      handlers: {
        mutate: () => answer.promise,
        reveal_resource: () => answer.promise,
      },
    });
    fireEvent.click(
      screen.getByRole('button', {
        name: action === 'favorite' ? '收藏 File 1.docx' : '显示原始位置 File 1.docx',
      }),
    );
    fake.calls.length = 0;
    fake.emit('catalog-changed', {...library.triple(), revision: 4});
    await advance(200);
    expect(commandsOf(fake)).toEqual([]);
    answer.resolve(action === 'favorite' ? {id: null, changed: 1} : null);
    await settle();
    if (delay > 0) {
      expect(commandsOf(fake)).toEqual([]);
      await advance(delay);
    }
    expect(commandsOf(fake)).toEqual(['overview', 'resources']);
    await advance(100);
    expect(fake.callsOf('overview')).toHaveLength(1);
  });
});

describe('Load more', () => {
  it('appends the next page', async () => {
    const library = smallLibrary({files: 130});
    const {fake} = await startApp({library});
    fireEvent.click(screen.getByRole('button', {name: '加载更多'}));
    await settle();
    expect(fake.callsOf('resources').map((args) => args.query.offset)).toEqual([0, 100]);
    expect(screen.queryByRole('button', {name: '加载更多'})).toBeNull();
  });

  it('shows the first page again when the revision changed in between', async () => {
    const library = smallLibrary({files: 130});
    library.state.workspaces[0].members = new Set(library.state.resources.keys());
    const {fake} = await startApp({library});
    fireEvent.click(screen.getByText('Client A', {selector: '.workspace-link-name'}));
    await settle();
    library.state.revision += 1;
    fake.calls.length = 0;
    fireEvent.click(screen.getByRole('button', {name: '加载更多'}));
    await settle();
    expect(fake.callsOf('resources').map((args) => args.query.offset)).toEqual([100, 0]);
    expect(screen.getByRole('button', {name: '加载更多'})).toBeTruthy();
  });
});

describe('the workspace page cache', () => {
  it('shows a visited workspace again without a command while nothing changed', async () => {
    const library = smallLibrary();
    const {fake} = await startApp({library});
    const openWorkspace = async (name) => {
      fireEvent.click(screen.getByText(name, {selector: '.workspace-link-name'}));
      await settle();
    };
    await openWorkspace('Client A');
    await openWorkspace('Reading');
    fake.calls.length = 0;
    await openWorkspace('Client A');
    expect(commandsOf(fake)).toEqual([]);
    expect(screen.getByText('File 1.docx')).toBeTruthy();
    expect(screen.queryByRole('status')).toBeNull();

    fireEvent.click(navButton('个人工作台'));
    await settle();
    library.state.revision += 1;
    fake.emit('catalog-changed', library.triple());
    await advance(30);
    fake.calls.length = 0;
    await openWorkspace('Client A');
    expect(commandsOf(fake)).toEqual(['resources']);
  });
});

describe('scan progress and overview polling', () => {
  it('polls the overview every 1,200 ms while a location scans, and stops when it is done', async () => {
    const library = smallLibrary({roots: [root('root1', '/data', {scan_state: 'running'})]});
    const {fake} = await startApp({library});
    fake.calls.length = 0;
    await advance(1200);
    await advance(1200);
    expect(commandsOf(fake)).toEqual(['overview', 'overview']);
    library.state.roots = [root('root1', '/data', {scan_state: 'completed'})];
    await advance(1200);
    fake.calls.length = 0;
    await advance(5000);
    expect(commandsOf(fake)).toEqual([]);
  });

  it.each([
    ['idle', true],
    ['running', true],
    ['completed', false],
    ['partial_failure', false],
  ])('a location in scan state %s is polled: %s', async (scanState, polled) => {
    const library = smallLibrary({roots: [root('root1', '/data', {scan_state: scanState})]});
    const {fake} = await startApp({library});
    fake.calls.length = 0;
    await advance(1200);
    expect(fake.callsOf('overview').length > 0).toBe(polled);
  });

  it('does not poll unavailable or revoked locations', async () => {
    const library = smallLibrary({
      roots: [
        root('a', '/a', {scan_state: 'running', location_status: 'unavailable'}),
        root('b', '/b', {scan_state: 'running', active: false}),
      ],
    });
    const {fake} = await startApp({library});
    fake.calls.length = 0;
    await advance(3000);
    expect(commandsOf(fake)).toEqual([]);
  });

  it('re-reads the overview on scan-progress and refreshes when the revision moved', async () => {
    const library = smallLibrary();
    const {fake} = await startApp({library});
    fake.calls.length = 0;
    fake.emit('scan-progress', null);
    await settle();
    expect(commandsOf(fake)).toEqual(['overview']);
    library.state.revision += 1;
    fake.emit('scan-progress', null);
    await advance(30);
    expect(commandsOf(fake)).toEqual(['overview', 'overview', 'overview', 'resources']);
  });
});

it('shows an operation-error as the banner', async () => {
  const {fake} = await startApp({library: smallLibrary()});
  fake.emit('operation-error', {
    code: 'resource_unavailable',
    message: '位置不可访问，请检查权限或磁盘连接',
    message_en: 'x',
  });
  await settle();
  expect(screen.getByRole('alert').textContent).toContain('位置不可访问，请检查权限或磁盘连接');
  fireEvent.click(screen.getByRole('button', {name: '关闭'}));
  expect(screen.queryByRole('alert')).toBeNull();
});

it('stops listening when the App goes away', async () => {
  const {fake, unmount} = await startApp({library: smallLibrary()});
  expect(fake.listening('catalog-changed')).toBe(true);
  unmount();
  await settle();
  expect(fake.listening('catalog-changed')).toBe(false);
});
