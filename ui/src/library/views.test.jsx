import {fireEvent, screen, within} from '@testing-library/react';
import {describe, expect, it} from 'vitest';
import {createSampleLibrary} from '../testing/sampleLibrary.js';
import {fileItem, root, smallLibrary, webItem} from '../testing/fixtures.js';
import {settle, startApp} from '../testing/renderApp.jsx';
import {catalogStatusText} from './catalogStatus.js';

const overview = (roots, grants = 0) => ({
  roots,
  file_grants: Array.from({length: grants}, () => ({})),
  workspaces: [],
});

describe('the catalogue status line', () => {
  it.each([
    ['loading failed', {overview: null, loadingFailed: true}, 'Loading failed'],
    ['not loaded yet', {overview: null, loadingFailed: false}, 'Loading resources'],
    ['no locations', {overview: overview([])}, 'No managed locations yet'],
    [
      'one folder and two grants',
      {overview: overview([root('a', '/a')], 2)},
      'Managing 1 folder · 2 individually authorized files',
    ],
    ['one grant only', {overview: overview([], 1)}, 'Managing 1 individually authorized file'],
    [
      'revoked folders do not count',
      {overview: overview([root('a', '/a'), root('b', '/b', {active: false}), root('c', '/c')])},
      'Managing 2 folders',
    ],
    [
      'a scan running',
      {overview: overview([root('a', '/a', {scan_state: 'running'})])},
      'Indexing · Managing 1 folder',
    ],
    [
      'a scan of an unavailable folder is no scan',
      {
        overview: overview([
          root('a', '/a', {scan_state: 'running', location_status: 'unavailable'}),
        ]),
      },
      'Managing 1 folder',
    ],
  ])('%s', (_, state, text) => {
    expect(catalogStatusText({loadingFailed: false, ...state})[1]).toBe(text);
  });

  it('reads in Chinese and turns the dot while scanning', async () => {
    const library = smallLibrary({
      roots: [root('r', '/data', {scan_state: 'running'})],
      fileGrants: [{}],
    });
    await startApp({library});
    expect(document.querySelector('.catalog-status-text').textContent).toBe(
      '正在索引 · 已管理 1 个目录 · 1 个单独授权文件',
    );
    expect(document.querySelector('.status-dot').className).toBe('status-dot scanning');
  });
});

describe('workspace cards', () => {
  function manyWorkspaces(count) {
    return createSampleLibrary({
      roots: [root('r', '/data')],
      workspaces: Array.from({length: count}, (_, index) => ({
        id: `w${index}`,
        name: `Space ${index}`,
        members: [],
      })),
    });
  }

  it('shows at most three at home and no create card; all and the create card in the workspaces view', async () => {
    await startApp({library: manyWorkspaces(5)});
    const home = document.querySelector('.workspace-section');
    expect(home.getAttribute('aria-label')).toBe('我的工作区');
    expect(home.querySelectorAll('.workspace-card')).toHaveLength(3);
    expect(home.querySelector('.create-card')).toBeNull();
    expect([...home.querySelectorAll('.workspace-card')].map((card) => card.className)).toEqual([
      'workspace-card tone-0',
      'workspace-card tone-1',
      'workspace-card tone-2',
    ]);
    fireEvent.click(screen.getByRole('button', {name: '查看全部工作区'}));
    await settle();
    const all = document.querySelector('.workspace-section');
    expect(all.querySelectorAll('.workspace-card:not(.create-card)')).toHaveLength(5);
    expect(all.querySelector('.create-card').textContent).toBe('为一件工作，留一个位置');
    expect(within(all).getByText('5 个工作区')).toBeTruthy();
    fireEvent.click(within(all).getByText('Space 4'));
    await settle();
    expect(document.querySelector('main').dataset.workspaceId).toBe('w4');
  });

  it('offers the create card at home when there is no workspace yet', async () => {
    await startApp({library: manyWorkspaces(0)});
    expect(document.querySelectorAll('.workspace-card')).toHaveLength(1);
    expect(document.querySelector('.create-card')).not.toBeNull();
  });

  it('counts their resources with the singular for one in English', async () => {
    const library = smallLibrary({
      files: 3,
      workspaces: [
        {id: 'w1', name: 'One', members: ['r1']},
        {id: 'w2', name: 'Two', members: ['r1', 'r2']},
        {id: 'w3', name: 'None', members: []},
      ],
    });
    await startApp({library});
    const counts = () =>
      [...document.querySelectorAll('.workspace-card .card-count')].map((c) => c.textContent);
    expect(counts()).toEqual(['1 份资料', '2 份资料', '0 份资料']);
    fireEvent.click(screen.getByRole('button', {name: 'EN'}));
    expect(counts()).toEqual(['1 resource', '2 resources', '0 resources']);
  });

  it('renders workspace names as text', async () => {
    await startApp({
      library: createSampleLibrary({
        roots: [root('r', '/d')],
        workspaces: [{id: 'w', name: '<img src=x onerror="window.__pwned=1">', members: []}],
      }),
    });
    expect(document.querySelector('img')).toBeNull();
    expect(document.querySelector('.workspace-card h3').textContent).toBe(
      '<img src=x onerror="window.__pwned=1">',
    );
    expect(window.__pwned).toBeUndefined();
  });
});

describe('the workspace view', () => {
  async function inWorkspace(library) {
    const started = await startApp({library});
    fireEvent.click(screen.getByText('Client A', {selector: '.workspace-link-name'}));
    await settle();
    return started;
  }
  const tab = (name) =>
    within(document.querySelector('.workspace-toolbar .filter-tabs')).getByRole('button', {name});

  it('sends nothing for the tab already shown, but shows the first page again after Load more', async () => {
    const library = smallLibrary({files: 130});
    library.state.workspaces[0].members = new Set(library.state.resources.keys());
    const {fake} = await inWorkspace(library);
    fake.calls.length = 0;
    fireEvent.click(tab('全部'));
    await settle();
    expect(fake.calls).toEqual([]);
    fireEvent.click(screen.getByRole('button', {name: '加载更多'}));
    await settle();
    expect(screen.queryByRole('button', {name: '加载更多'})).toBeNull();
    fireEvent.click(tab('全部'));
    await settle();
    // The first page comes from the page cache: nothing more is sent.
    expect(fake.callsOf('resources').map((args) => args.query.offset)).toEqual([100]);
    expect(screen.getByRole('button', {name: '加载更多'})).toBeTruthy();
  });

  it('lists the chosen kind and shows a cached tab at once', async () => {
    const library = smallLibrary();
    library.state.resources.set('l1', webItem('l1', 'Wiki', 'https://wiki.example'));
    library.state.workspaces[0].members.add('l1');
    const {fake} = await inWorkspace(library);
    fireEvent.click(tab('网页'));
    await settle();
    expect(fake.callsOf('resources').at(-1).query).toEqual({
      workspace_id: 'w1',
      kind: 'web',
      mode: 'modified',
      offset: 0,
    });
    expect(screen.getByText('Wiki')).toBeTruthy();
    expect(screen.queryByText('File 1.docx')).toBeNull();
    fake.calls.length = 0;
    fireEvent.click(tab('全部'));
    expect(fake.calls).toEqual([]);
    expect(screen.getByText('File 1.docx')).toBeTruthy();
    expect(tab('全部').className).toBe('on');
  });

  it('offers only "Add link" when a workspace has no links', async () => {
    const library = smallLibrary();
    await inWorkspace(library);
    fireEvent.click(tab('网页'));
    await settle();
    const empty = document.querySelector('.empty-state');
    expect(empty.querySelector('h3').textContent).toBe('此分类下暂无资料');
    expect([...empty.querySelectorAll('button')].map((button) => button.textContent)).toEqual([
      '添加网页',
    ]);
    fireEvent.click(within(empty).getByRole('button', {name: '添加网页'}));
    expect(screen.getByRole('dialog', {name: '保存网页'})).toBeTruthy();
  });

  it('shows the drop tray and removes references from the workspace', async () => {
    const library = smallLibrary();
    const {fake} = await inWorkspace(library);
    const tray = document.querySelector('.workspace-drop-tray');
    expect(tray.textContent).toContain('拖放加入工作区');
    expect(
      [...tray.querySelectorAll('[data-workspace-id]')].map((item) => item.dataset.workspaceId),
    ).toEqual(['w1', 'w2']);
    fireEvent.click(screen.getByRole('button', {name: '从本工作区移除 File 1.docx'}));
    await settle();
    expect(fake.callsOf('mutate')[0].request.mutation).toEqual({
      type: 'unlink',
      workspace_id: 'w1',
      resource_ids: ['r1'],
    });
    expect(document.querySelector('.toast').textContent).toBe('已移除关联，原件保留');
    expect(screen.queryByText('File 1.docx')).toBeNull();
  });
});

describe('home', () => {
  it('switches between recently modified and recently opened', async () => {
    const library = smallLibrary();
    library.state.resources.get('r2').opened_at = new Date(2024, 4, 15, 9, 5).getTime();
    const {fake} = await startApp({library});
    fireEvent.click(screen.getByRole('button', {name: '最近打开'}));
    await settle();
    expect(fake.callsOf('resources').at(-1).query.mode).toBe('recent');
    expect(document.querySelectorAll('.resource-row')).toHaveLength(1);
    expect(document.querySelector('.table-heading').textContent).toContain('最近打开');
  });

  it('asks for a first folder on the first-use home, and the heading button is not the primary one', async () => {
    const library = createSampleLibrary();
    const {fake} = await startApp({library, handlers: {pick_root: () => null}});
    expect(document.querySelector('.folder-guide').className).toBe(
      'empty-state first-use folder-guide',
    );
    expect(screen.getByRole('heading', {name: '找回你最近用过的文件'})).toBeTruthy();
    expect(
      within(document.querySelector('.page-title')).getByRole('button', {name: '新建工作区'})
        .className,
    ).toBe('button');
    fireEvent.click(screen.getByRole('button', {name: '文档'}));
    await settle();
    expect(fake.callsOf('pick_root')).toEqual([{language: 'zh', suggestion: 'documents'}]);
  });

  it('offers the rescan, marked busy while it runs', async () => {
    const library = smallLibrary();
    let finish;
    const {fake} = await startApp({
      library,
      handlers: {
        rescan: () =>
          new Promise((resolve) => {
            finish = resolve;
          }),
      },
    });
    const rescan = screen.getByRole('button', {name: '重新扫描'});
    fireEvent.click(rescan);
    fireEvent.click(rescan);
    expect(fake.callsOf('rescan')).toHaveLength(1);
    expect(rescan.getAttribute('aria-busy')).toBe('true');
    finish(null);
    await settle();
    expect(rescan.getAttribute('aria-busy')).toBeNull();
  });
});

it.each([
  ['home', 'home'],
  ['settings', 'settings'],
])('offers no rescan while nothing is managed (%s)', async (_, initialView) => {
  await startApp({library: createSampleLibrary(), initialView});
  expect(screen.getByRole('button', {name: '重新扫描'}).disabled).toBe(true);
});

it('shows the first-location banner above the activity view until a location exists', async () => {
  const {fake} = await startApp({
    library: createSampleLibrary({resources: [fileItem('a', 'a.txt')]}),
    handlers: {pick_root: () => 'root-new'},
  });
  fireEvent.click(
    within(screen.getByRole('navigation', {name: '主导航'})).getByRole('button', {name: '动态'}),
  );
  await settle();
  const banner = document.querySelector('.first-location-banner');
  expect(banner.textContent).toContain('从一个文件夹开始，找回工作的线索。');
  fireEvent.click(within(banner).getByRole('button', {name: '添加管理位置'}));
  await settle();
  expect(fake.callsOf('pick_root')).toEqual([{language: 'zh', suggestion: null}]);
});

describe('"Load more"', () => {
  it.each([
    ['home', 'home', () => {}],
    [
      'search',
      'search',
      async () => {
        fireEvent.change(screen.getByRole('searchbox', {name: '完整搜索词'}), {
          target: {value: 'file'},
        });
        fireEvent.keyDown(screen.getByRole('searchbox', {name: '完整搜索词'}), {key: 'Enter'});
        await settle();
      },
    ],
  ])('scrolls the list box to the first new row (%s)', async (_, initialView, prepare) => {
    await startApp({library: smallLibrary({files: 250}), initialView});
    await prepare();
    const box = document.querySelector('.resource-viewport');
    expect(box.scrollTop).toBe(0);
    fireEvent.click(screen.getByRole('button', {name: '加载更多'}));
    await settle();
    expect(box.scrollTop).toBe(100 * 84);
    // Rows 96 to 111 are drawn (4 of lead before the first new row).
    expect(box.querySelector('.virtual-spacer').style.height).toBe(`${96 * 84}px`);
    expect(box.querySelectorAll('.resource-row')).toHaveLength(16);
  });
});
