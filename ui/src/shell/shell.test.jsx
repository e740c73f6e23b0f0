// The window's frame: navigation, language, banner, toast, global keys, entrance and preview.
import {act, fireEvent, render, screen, within} from '@testing-library/react';
import {afterEach, describe, expect, it, vi} from 'vitest';
import App from '../App.jsx';
import {smallLibrary} from '../testing/fixtures.js';
import {advance, settle, startApp} from '../testing/renderApp.jsx';

afterEach(() => {
  vi.useRealTimers();
  delete window.matchMedia;
  delete Element.prototype.animate;
});

const nav = () => within(screen.getByRole('navigation', {name: '主导航'}));
const heading = () => within(document.querySelector('.page-title'));

describe('navigation', () => {
  it.each([
    ['首页', 'home', '个人工作台', '概览', '个人工作台'],
    ['search', 'search', '搜索与筛选', '搜索结果', '搜索结果：'],
    ['workspaces', 'workspaces', '工作区', '工作区', '每件工作，都有自己的位置。'],
    ['favorites', 'favorites', '收藏', '收藏', '收藏'],
    ['settings', 'settings', null, '设置', '由你决定管理范围。'],
  ])('%s: breadcrumb and title', async (_, view, navLabel, breadcrumb, title) => {
    await startApp({library: smallLibrary()});
    const button = navLabel
      ? nav().getByRole('button', {name: new RegExp(`^${navLabel}`)})
      : screen.getByRole('button', {name: '管理位置与设置'});
    fireEvent.click(button);
    await settle();
    expect(button.getAttribute('aria-current')).toBe('page');
    expect(document.querySelector('.breadcrumb-current').textContent).toBe(breadcrumb);
    expect(screen.getByRole('heading', {level: 1}).textContent).toBe(title);
  });

  it('shows no page heading in the activity view', async () => {
    await startApp({library: smallLibrary()});
    fireEvent.click(nav().getByRole('button', {name: '动态'}));
    await settle();
    expect(document.querySelector('.page-title')).toBeNull();
    expect(document.querySelector('main').className).toBe('timeline-main');
  });

  it('marks the workspaces item current in a workspace, and names the workspace', async () => {
    await startApp({library: smallLibrary()});
    fireEvent.click(screen.getByText('Client A', {selector: '.workspace-link-name'}));
    await settle();
    expect(
      nav()
        .getByRole('button', {name: /^工作区/})
        .getAttribute('aria-current'),
    ).toBe('page');
    expect(screen.getByRole('heading', {level: 1}).textContent).toBe('Client A');
    expect(document.querySelector('main').dataset.workspaceId).toBe('w1');
  });

  it('reloads the current view when its item is clicked again: new load, banner cleared, selection emptied', async () => {
    const library = smallLibrary();
    const {fake} = await startApp({library});
    fireEvent.click(screen.getByRole('checkbox', {name: '选择 File 1.docx'}));
    fake.emit('operation-error', {message: '后台错误', message_en: 'Background failure'});
    await settle();
    fake.calls.length = 0;
    fireEvent.click(nav().getByRole('button', {name: '个人工作台'}));
    expect(screen.queryByRole('alert')).toBeNull();
    await settle();
    expect(fake.calls.map((call) => call.command)).toEqual(['overview', 'resources']);
    expect(screen.getByRole('checkbox', {name: '选择 File 1.docx'}).checked).toBe(false);
  });
});

describe('language', () => {
  it('starts in Chinese and toggles with the top-bar button', async () => {
    await startApp({library: smallLibrary()});
    const toggle = screen.getByRole('button', {name: 'EN'});
    expect(screen.getByRole('complementary', {name: '主侧栏'})).toBeTruthy();
    fireEvent.click(toggle);
    expect(screen.getByRole('complementary', {name: 'Main sidebar'})).toBeTruthy();
    expect(screen.getByRole('heading', {level: 1}).textContent).toBe('Personal workbench');
    expect(document.querySelector('.footer-text, .app-footer').textContent).toBe(
      'Originals in place. Your work together.',
    );
    fireEvent.click(screen.getByRole('button', {name: '中文'}));
    expect(screen.getByRole('heading', {level: 1}).textContent).toBe('个人工作台');
  });
});

describe('global keys', () => {
  it('closes the action form with Escape even when the focus is outside it, not during a composition', async () => {
    await startApp({library: smallLibrary()});
    fireEvent.click(heading().getByRole('button', {name: '新建工作区'}));
    expect(screen.getByRole('dialog', {name: '新建工作区'})).toBeTruthy();
    document.body.focus();
    fireEvent.keyDown(window, {key: 'Escape', isComposing: true});
    fireEvent.keyDown(window, {key: 'Escape', keyCode: 229});
    expect(screen.queryByRole('dialog')).not.toBeNull();
    fireEvent.keyDown(window, {key: 'Escape'});
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it.each([
    [
      'a text input keeps the web view menu',
      () => document.querySelector('.action-form input[type="text"]'),
      false,
    ],
    ['a plain area suppresses it', () => document.querySelector('.app-footer'), true],
  ])('right click: %s', async (_, target, suppressed) => {
    await startApp({library: smallLibrary()});
    fireEvent.click(screen.getByRole('button', {name: '添加网页'}));
    const event = new MouseEvent('contextmenu', {bubbles: true, cancelable: true});
    target().dispatchEvent(event);
    expect(event.defaultPrevented).toBe(suppressed);
  });
});

describe('entrance', () => {
  it.each([
    ['animates the main area on navigation', false, 1],
    ['does not animate when reduced motion is preferred', true, 0],
  ])('%s', async (_, reduced, animations) => {
    window.matchMedia = (query) => ({matches: reduced && query.includes('reduce'), media: query});
    const animate = vi.fn(() => ({cancel() {}}));
    Element.prototype.animate = animate;
    await startApp({library: smallLibrary()});
    expect(animate).not.toHaveBeenCalled();
    fireEvent.click(nav().getByRole('button', {name: '收藏'}));
    await settle();
    expect(animate).toHaveBeenCalledTimes(animations);
    if (animations) {
      expect(animate.mock.calls[0][0]).toEqual([{opacity: 0.84}, {opacity: 1}]);
      expect(animate.mock.calls[0][1]).toMatchObject({duration: 180});
    }
  });
});

it('removes the toast 3,500 ms after it was set', async () => {
  vi.useFakeTimers({toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval']});
  await startApp({library: smallLibrary()});
  fireEvent.click(heading().getByRole('button', {name: '新建工作区'}));
  fireEvent.change(screen.getByRole('textbox', {name: '名称'}), {target: {value: 'New one'}});
  fireEvent.click(screen.getByRole('button', {name: '保存'}));
  await settle();
  expect(document.querySelector('.toast').textContent).toBe('已保存');
  await advance(3499);
  expect(document.querySelector('.toast')).not.toBeNull();
  await advance(1);
  expect(document.querySelector('.toast')).toBeNull();
});

describe('the browser preview', () => {
  it('visits every view without sending anything, with creating buttons disabled and no loading state', async () => {
    render(<App />);
    await act(async () => {});
    expect(document.querySelector('.native-required').textContent).toContain('当前为桌面界面预览');
    expect(screen.queryByRole('status')).toBeNull();
    expect(heading().getByRole('button', {name: '新建工作区'}).disabled).toBe(true);
    expect(
      screen.getAllByRole('button', {name: '新建工作区'}).every((button) => button.disabled),
    ).toBe(true);
    expect(document.querySelector('.catalog-status-text').textContent).toBe('正在读取资料');
    for (const label of ['搜索与筛选', '工作区', '收藏', '动态', '个人工作台']) {
      fireEvent.click(nav().getByRole('button', {name: new RegExp(`^${label}`)}));
      await act(async () => {});
    }
    fireEvent.click(nav().getByRole('button', {name: '动态'}));
    expect(screen.getByText('活动时间线')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', {name: '管理位置与设置'}));
    expect(window.__FERNCREST__).toBeUndefined();
  });
});
