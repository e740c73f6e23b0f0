// Dropping files onto the window (the native side played by the sample library's drop slot) and
// dragging rows onto workspaces: where a drop lands, the import and its summary, "Authorize and
// add", forgetting a drop, and the row drag's threshold, link and swallowed click.
import {act, fireEvent, screen, within} from '@testing-library/react';
import {afterEach, describe, expect, it, vi} from 'vitest';
import {fileItem, root} from '../testing/fixtures.js';
import {createSampleLibrary} from '../testing/sampleLibrary.js';
import {advance, settle, startApp, withFakeClock} from '../testing/renderApp.jsx';
import {lastComponent} from './DropOverlays.jsx';

withFakeClock();
afterEach(() => {
  delete document.elementFromPoint;
});

const INSIDE = '/home/user/Documents/new.docx';
const OUTSIDE = '/home/user/Desktop/outside.txt';

function dropLibrary() {
  return createSampleLibrary({
    resources: [
      fileItem('r1', 'Known.docx', {location: '/home/user/Documents/Known.docx'}),
      fileItem('r2', 'Other.docx'),
    ],
    workspaces: [
      {id: 'w1', name: 'Client', members: []},
      {id: 'w2', name: 'Reading', members: []},
    ],
    roots: [root('root1', '/home/user/Documents')],
  });
}

// The page's hit test: the element a test names stands at every point.
function pointAt(element) {
  document.elementFromPoint = vi.fn(() => element);
}

const imports = (fake) => fake.callsOf('import_drop');
const summary = () => document.querySelector('.import-summary');

async function drop(library, paths, options) {
  let token = null;
  act(() => {
    token = library.drops.drop(paths, 10, 10, options);
  });
  await settle();
  return token;
}

describe('where a drop lands', () => {
  it.each([
    [
      'a workspace of the sidebar while home is shown',
      'home',
      () => document.querySelector('.workspace-links [data-workspace-id="w2"]'),
      'w2',
    ],
    ['empty space of a workspace view', 'workspace', () => document.querySelector('main'), 'w1'],
    ['anywhere else', 'home', () => document.querySelector('.app-footer'), null],
  ])('%s', async (_, view, target, workspace) => {
    const library = dropLibrary();
    const {fake} = await startApp({library});
    if (view === 'workspace') {
      fireEvent.click(screen.getByText('Client', {selector: '.workspace-link-name'}));
      await settle();
    }
    pointAt(target());
    await drop(library, [INSIDE]);
    expect(imports(fake)).toEqual([
      {token: expect.any(String), workspaceId: workspace, authorize: false, language: 'zh'},
    ]);
    expect(summary().textContent).toContain('1 项已加入 · 0 项已存在 · 0 项未授权 · 0 项失败');
  });

  it('highlights the workspace under dragged files and clears it when they leave', async () => {
    const library = dropLibrary();
    await startApp({library});
    const target = document.querySelector('.workspace-links [data-workspace-id="w1"]');
    pointAt(target.querySelector('.workspace-link-name'));
    act(() => library.drops.dragOver(20, 20, 2));
    expect(target.classList.contains('native-drop-target')).toBe(true);
    expect(screen.getByRole('status').textContent).toBe('松开添加文件 · 拖到工作区可直接关联');
    act(() => library.drops.dragLeave());
    expect(target.classList.contains('native-drop-target')).toBe(false);
    expect(document.querySelector('.external-drag-hint')).toBeNull();
  });
});

describe('the drop in flight', () => {
  it("follows only the newest drop: the first one's check never reports and it is never imported", async () => {
    const library = dropLibrary();
    const {fake} = await startApp({library});
    const first = await drop(library, [INSIDE], {ready: false});
    const second = await drop(library, [OUTSIDE], {ready: false});
    act(() => library.drops.finishCheck(first));
    await settle();
    expect(imports(fake)).toEqual([]);
    act(() => library.drops.finishCheck(second));
    await settle();
    expect(imports(fake).map((args) => args.token)).toEqual([second]);
  });

  it('forgets a drop cancelled while its files are checked', async () => {
    const library = dropLibrary();
    const {fake} = await startApp({library});
    const token = await drop(library, [INSIDE], {ready: false});
    expect(screen.getByRole('status').textContent).toContain('正在确认拖入的文件…');
    fireEvent.click(screen.getByRole('button', {name: '取消拖入'}));
    await settle();
    expect(fake.callsOf('cancel_drop')).toEqual([{token}]);
    act(() => library.drops.finishCheck(token));
    await settle();
    expect(imports(fake)).toEqual([]);
    expect(document.querySelector('.external-drag-hint')).toBeNull();
  });

  it('ends the checking hint on an operation error and shows the error', async () => {
    const library = dropLibrary();
    await startApp({library});
    await drop(
      library,
      Array.from({length: 1001}, (_, index) => `/x/${index}`),
    );
    await drop(library, [INSIDE], {ready: false});
    act(() => library.drops.drop([], 0, 0));
    await settle();
    expect(document.querySelector('.external-drag-hint')).toBeNull();
    expect(screen.getByRole('alert').textContent).toContain('每次请拖入 1–1000 个文件');
  });

  it('shows a failed automatic import in the banner, without a summary', async () => {
    const library = dropLibrary();
    await startApp({
      library,
      handlers: {
        import_drop: () => {
          throw {code: 'expired_drop', message: '拖入记录已过期，请重新拖入', message_en: 'x'};
        },
      },
    });
    await drop(library, [INSIDE]);
    expect(screen.getByRole('alert').textContent).toContain('拖入记录已过期，请重新拖入');
    expect(summary()).toBeNull();
  });
});

describe('the import summary', () => {
  it('counts the results, names the first failures by their last component, as text', async () => {
    const library = dropLibrary();
    await startApp({library});
    await drop(library, [
      '/home/user/Documents/Known.docx',
      INSIDE,
      OUTSIDE,
      '/a/<img src=x onerror=alert(1)>/',
      'C:\\two\\',
      '/three/',
      '/four/',
    ]);
    expect(summary().querySelector('.import-counts').textContent).toBe(
      '1 项已加入 · 1 项已存在 · 1 项未授权 · 4 项失败',
    );
    expect(
      [...summary().querySelectorAll('.import-failure')].map((line) => line.textContent),
    ).toEqual([
      '<img src=x onerror=alert(1)> · 请拖入文件；文件夹请使用添加管理位置',
      'two · 请拖入文件；文件夹请使用添加管理位置',
      'three · 请拖入文件；文件夹请使用添加管理位置',
    ]);
    expect(summary().querySelector('img')).toBeNull();
    expect(summary().querySelector('.import-unauthorized').textContent).toBe(
      `需要授权：${lastComponent(OUTSIDE)}`,
    );
  });

  it('names the first three files that need authorization, and how many there are', async () => {
    const library = dropLibrary();
    const paths = ['a', 'b', 'c', 'd', 'e'].map((name) => `/elsewhere/${name}.txt`);
    await startApp({
      library,
      handlers: {
        import_drop: () => ({
          items: paths.map((path) => ({
            path,
            status: 'not_authorized',
            resource_id: null,
            message: 'm',
            message_en: 'm',
          })),
        }),
      },
    });
    await drop(library, paths);
    expect(summary().querySelector('.import-unauthorized').textContent).toBe(
      '需要授权：a.txt、b.txt、c.txt 等 5 项',
    );
    fireEvent.click(screen.getByRole('button', {name: 'EN'}));
    expect(summary().querySelector('.import-unauthorized').textContent).toBe(
      'Need authorization: a.txt, b.txt, c.txt and 2 more',
    );
  });

  it('authorizes the remaining files, and offers it again when the user declined', async () => {
    const library = dropLibrary();
    let declined = true;
    const {fake} = await startApp({
      library,
      handlers: {
        import_drop: (args) => {
          if (args.authorize && declined) {
            declined = false;
            return {
              items: [
                {
                  path: OUTSIDE,
                  status: 'not_authorized',
                  resource_id: null,
                  message: 'm',
                  message_en: 'm',
                },
              ],
            };
          }
          return library.handlers.import_drop(args);
        },
      },
    });
    const token = await drop(library, [INSIDE, OUTSIDE]);
    fireEvent.click(screen.getByRole('button', {name: '授权并加入'}));
    await settle();
    expect(summary().querySelector('.import-counts').textContent).toBe(
      '1 项已加入 · 0 项已存在 · 1 项未授权 · 0 项失败',
    );
    fireEvent.click(screen.getByRole('button', {name: '授权并加入'}));
    await settle();
    expect(imports(fake).map((args) => [args.token, args.authorize])).toEqual([
      [token, false],
      [token, true],
      [token, true],
    ]);
    expect(summary().querySelector('.import-counts').textContent).toBe(
      '2 项已加入 · 0 项已存在 · 0 项未授权 · 0 项失败',
    );
    fireEvent.click(screen.getByRole('button', {name: '关闭'}));
    await settle();
    expect(fake.callsOf('cancel_drop')).toEqual([{token}]);
  });

  it('forgets the drop when the unauthorized files are skipped', async () => {
    const library = dropLibrary();
    const {fake} = await startApp({library});
    const token = await drop(library, [OUTSIDE]);
    fireEvent.click(screen.getByRole('button', {name: '跳过未授权文件'}));
    await settle();
    expect(summary()).toBeNull();
    expect(fake.callsOf('cancel_drop')).toEqual([{token}]);
    expect(library.drops.slot()).toBeNull();
  });

  it('shows the result of "Choose local files" without authorizing, and closes it without cancel_drop', async () => {
    const library = dropLibrary();
    const {fake} = await startApp({
      library,
      handlers: {
        pick_files: () => ({
          items: [
            {
              path: OUTSIDE,
              status: 'not_authorized',
              resource_id: null,
              message: 'm',
              message_en: 'm',
            },
          ],
        }),
      },
    });
    fireEvent.click(screen.getByText('Client', {selector: '.workspace-link-name'}));
    await settle();
    fireEvent.click(screen.getByRole('button', {name: '选择本地文件'}));
    await settle();
    expect(fake.callsOf('pick_files')).toEqual([{workspaceId: 'w1', language: 'zh'}]);
    expect(within(summary()).queryByRole('button', {name: '授权并加入'})).toBeNull();
    fireEvent.click(within(summary()).getByRole('button', {name: '关闭'}));
    expect(summary()).toBeNull();
    expect(fake.callsOf('cancel_drop')).toEqual([]);
  });

  it('takes the last component of either kind of path', () => {
    expect(['C:\\Users\\a\\b.txt', '/x/y/z.md', 'plain', '/folder/'].map(lastComponent)).toEqual([
      'b.txt',
      'z.md',
      'plain',
      'folder',
    ]);
  });
});

describe('dragging rows onto a workspace', () => {
  const row = (name) =>
    screen.getByText(name, {selector: '.resource-title'}).closest('.resource-row');

  it('links the rows released over a workspace and swallows the click that follows', async () => {
    const library = dropLibrary();
    const {fake} = await startApp({library});
    const target = document.querySelector('.workspace-links [data-workspace-id="w2"]');
    fireEvent.pointerDown(row('Known.docx'), {button: 0, clientX: 100, clientY: 100});
    pointAt(target);
    fireEvent.pointerMove(window, {clientX: 104, clientY: 104});
    expect(document.querySelector('.drag-preview')).toBeNull();
    fireEvent.pointerMove(window, {clientX: 110, clientY: 104});
    expect(document.querySelector('.drag-preview').textContent).toBe('1 份资料 · 拖到工作区加入');
    expect(target.classList.contains('drop-target')).toBe(true);
    fireEvent.pointerUp(window, {clientX: 110, clientY: 104});
    const click = new MouseEvent('click', {bubbles: true, cancelable: true});
    row('Known.docx').querySelector('.resource-name').dispatchEvent(click);
    await settle();
    expect(click.defaultPrevented).toBe(true);
    expect(fake.callsOf('mutate').map((args) => args.request.mutation)).toEqual([
      {type: 'link', workspace_id: 'w2', resource_ids: ['r1']},
    ]);
    expect(fake.callsOf('open_resource')).toEqual([]);
    expect(target.classList.contains('drop-target')).toBe(false);
    await advance(300);
  });

  it.each([
    [
      'a move under 7 pixels is a click',
      (target) => {
        pointAt(target);
        fireEvent.pointerMove(window, {clientX: 105, clientY: 103});
        fireEvent.pointerUp(window, {clientX: 105, clientY: 103});
      },
    ],
    [
      'releasing outside any workspace',
      () => {
        pointAt(document.querySelector('.app-footer'));
        fireEvent.pointerMove(window, {clientX: 200, clientY: 200});
        fireEvent.pointerUp(window, {clientX: 200, clientY: 200});
      },
    ],
    [
      'Escape during the drag',
      (target) => {
        pointAt(target);
        fireEvent.pointerMove(window, {clientX: 200, clientY: 200});
        fireEvent.keyDown(window, {key: 'Escape'});
        fireEvent.pointerUp(window, {clientX: 200, clientY: 200});
      },
    ],
  ])('links nothing: %s', async (_, gesture) => {
    const library = dropLibrary();
    const {fake} = await startApp({library});
    fireEvent.pointerDown(row('Known.docx'), {button: 0, clientX: 100, clientY: 100});
    gesture(document.querySelector('.workspace-links [data-workspace-id="w2"]'));
    await settle();
    expect(fake.callsOf('mutate')).toEqual([]);
    expect(document.querySelector('.drag-preview')).toBeNull();
    expect(document.querySelector('.drop-target')).toBeNull();
  });
});
