// The library actions through the App: one action at a time, batches and their report, the
// form's changes and where they lead, context menus and opening.
import {fireEvent, screen, within} from '@testing-library/react';
import {describe, expect, it} from 'vitest';
import {deferred} from '../testing/fakeBridge.js';
import {smallLibrary} from '../testing/fixtures.js';
import {settle, startApp} from '../testing/renderApp.jsx';

const heading = () => within(document.querySelector('.page-title'));
const check = (name) => fireEvent.click(screen.getByRole('checkbox', {name: `选择 ${name}`}));
const openWorkspace = async (name) => {
  fireEvent.click(screen.getByText(name, {selector: '.workspace-link-name'}));
  await settle();
};
const mutations = (fake) => fake.callsOf('mutate').map((args) => args.request.mutation);

async function chooseTarget(name) {
  fireEvent.click(within(screen.getByRole('dialog')).getByRole('combobox'));
  fireEvent.click(screen.getByRole('option', {name}));
  fireEvent.click(screen.getByRole('button', {name: '保存'}));
  await settle();
}

describe('one action at a time', () => {
  it('sends one mutate for two quick presses of Favorite', async () => {
    const library = smallLibrary();
    const answer = deferred();
    const {fake} = await startApp({library, handlers: {mutate: () => answer.promise}});
    const star = screen.getByRole('button', {name: '收藏 File 1.docx'});
    fireEvent.click(star);
    fireEvent.click(star);
    expect(star.disabled).toBe(true);
    answer.resolve({id: null, changed: 1});
    await settle();
    expect(mutations(fake)).toEqual([{type: 'favorite', id: 'r1', value: true}]);
  });

  it('never repeats an operation id, also for a retried change', async () => {
    const library = smallLibrary();
    const {fake} = await startApp({library});
    for (let round = 0; round < 3; round += 1) {
      fireEvent.click(screen.getByRole('button', {name: /^(收藏|取消收藏) File 1.docx$/}));
      await settle();
    }
    const ids = fake.callsOf('mutate').map((args) => args.request.operation_id);
    expect(ids).toHaveLength(3);
    expect(new Set(ids).size).toBe(3);
  });

  it('opens a resource once while its open is in flight, without busy state or toast', async () => {
    const library = smallLibrary();
    const answer = deferred();
    const {fake} = await startApp({library, handlers: {open_resource: () => answer.promise}});
    const name = document.querySelector('.resource-name');
    fireEvent.click(name, {detail: 1});
    fireEvent.click(name, {detail: 1});
    expect(fake.callsOf('open_resource')).toEqual([{id: 'r1'}]);
    expect(name.disabled).toBe(false);
    answer.reject({message: '原件不可用', message_en: 'Original unavailable'});
    await settle();
    expect(screen.getByRole('alert').textContent).toContain('原件不可用');
    expect(document.querySelector('.toast')).toBeNull();
  });

  it('does not refresh after a cancelled relink, nor say anything', async () => {
    const library = smallLibrary();
    library.state.resources.get('r1').status = 'missing';
    const {fake} = await startApp({library, handlers: {pick_relink: () => false}});
    fake.calls.length = 0;
    fireEvent.click(screen.getByRole('button', {name: '重新指向'}));
    await settle();
    expect(fake.calls.map((call) => call.command)).toEqual(['pick_relink']);
    expect(fake.callsOf('pick_relink')).toEqual([{id: 'r1', language: 'zh'}]);
    expect(document.querySelector('.toast')).toBeNull();
  });

  it('says so after a relink that went through, and refreshes', async () => {
    const library = smallLibrary();
    library.state.resources.get('r1').status = 'missing';
    const {fake} = await startApp({library, handlers: {pick_relink: () => true}});
    fake.calls.length = 0;
    fireEvent.click(screen.getByRole('button', {name: '重新指向'}));
    await settle();
    expect(document.querySelector('.toast').textContent).toBe('已重新指向');
    expect(fake.callsOf('overview')).toHaveLength(1);
  });
});

describe('batches', () => {
  it('links three selected resources one by one and reports the failed one by name', async () => {
    const library = smallLibrary();
    const {fake} = await startApp({
      library,
      handlers: {
        mutate: (args) => {
          if (args.request.mutation.resource_ids?.[0] === 'r2') {
            throw {code: 'conflict', message: '资料已变化', message_en: 'The resource changed.'};
          }
          return library.handlers.mutate(args);
        },
      },
    });
    ['File 1.docx', 'File 2.docx', 'File 3.docx'].forEach(check);
    expect(screen.getByText('3 项已选择')).toBeTruthy();
    fireEvent.click(
      within(document.querySelector('.selection-bar')).getByRole('button', {name: '加入工作区'}),
    );
    await chooseTarget('Reading');
    const sent = mutations(fake);
    expect(sent.map((mutation) => mutation.resource_ids)).toEqual([['r1'], ['r2'], ['r3']]);
    expect(new Set(fake.callsOf('mutate').map((args) => args.request.operation_id)).size).toBe(3);
    const report = document.querySelector('.batch-report');
    expect(report.getAttribute('role')).toBe('status');
    expect(report.textContent).toContain('2 项成功 · 1 项失败');
    expect(report.textContent).toContain('失败项保留原有引用。');
    expect(within(report).getByText('File 2.docx').tagName).toBe('STRONG');
    expect(report.textContent).toContain('File 2.docx · 资料已变化');
    expect(screen.queryByRole('dialog')).toBeNull();
    expect([...library.state.workspaces[1].members]).toEqual(['r1', 'r3']);
    fireEvent.click(within(report).getByRole('button', {name: '完成'}));
    expect(document.querySelector('.batch-report')).toBeNull();
  });

  it('names an unauthorised item "Unavailable resource" in English', async () => {
    const library = smallLibrary();
    library.state.resources.get('r3').status = 'permission_denied';
    await startApp({library});
    fireEvent.click(screen.getByRole('button', {name: 'EN'}));
    fireEvent.click(screen.getByRole('checkbox', {name: 'Select File 1.docx'}));
    fireEvent.click(screen.getByRole('checkbox', {name: 'Select Unauthorized file'}));
    fireEvent.click(
      within(document.querySelector('.selection-bar')).getByRole('button', {
        name: 'Add to workspace',
      }),
    );
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('combobox'));
    fireEvent.click(screen.getByRole('option', {name: 'Reading'}));
    fireEvent.click(screen.getByRole('button', {name: 'Save'}));
    await settle();
    const report = document.querySelector('.batch-report');
    expect(report.textContent).toContain('1 succeeded · 1 failed');
    expect(report.textContent).toContain('Unavailable resource · The resource is unavailable.');
  });
});

describe('what a saved form leads to', () => {
  it('goes to a workspace created from a selection; an empty one stays in the view', async () => {
    const library = smallLibrary();
    const {fake} = await startApp({library});
    fireEvent.click(heading().getByRole('button', {name: '新建工作区'}));
    fireEvent.change(screen.getByRole('textbox', {name: '名称'}), {target: {value: 'Empty one'}});
    fireEvent.click(screen.getByRole('button', {name: '保存'}));
    await settle();
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.querySelector('.breadcrumb-current').textContent).toBe('概览');
    expect(document.querySelector('.toast').textContent).toBe('已保存');
    expect(mutations(fake)[0]).toEqual({type: 'create_workspace', name: 'Empty one'});

    check('File 1.docx');
    check('File 2.docx');
    fireEvent.click(screen.getByRole('button', {name: '新建工作区并加入'}));
    fireEvent.change(screen.getByRole('textbox', {name: '名称'}), {
      target: {value: 'From selection'},
    });
    fireEvent.click(screen.getByRole('button', {name: '保存'}));
    await settle();
    expect(mutations(fake)[1]).toEqual({
      type: 'create_workspace',
      name: 'From selection',
      resource_ids: ['r1', 'r2'],
    });
    expect(document.querySelector('.breadcrumb-current').textContent).toBe('From selection');
    expect(screen.getByText('File 1.docx')).toBeTruthy();
  });

  it('leaves a deleted workspace that was shown for the workspaces view', async () => {
    const library = smallLibrary();
    await startApp({library});
    await openWorkspace('Client A');
    fireEvent.click(screen.getByRole('button', {name: '删除工作区'}));
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', {name: '删除工作区'}));
    await settle();
    expect(document.querySelector('.breadcrumb-current').textContent).toBe('工作区');
    expect(screen.queryByText('Client A')).toBeNull();
  });

  it('stays when another workspace is deleted from the sidebar menu, and the menu works by keyboard', async () => {
    const library = smallLibrary();
    await startApp({library});
    await openWorkspace('Client A');
    const link = screen.getByText('Reading', {selector: '.workspace-link-name'}).closest('button');
    link.focus();
    fireEvent.keyDown(link, {key: 'F10', shiftKey: true});
    const menu = screen.getByRole('menu', {name: '工作区操作'});
    expect(document.activeElement.textContent).toBe('改名');
    fireEvent.keyDown(menu, {key: 'ArrowDown'});
    fireEvent.click(document.activeElement);
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', {name: '删除工作区'}));
    await settle();
    expect(document.querySelector('.breadcrumb-current').textContent).toBe('Client A');
    expect(screen.queryByText('Reading', {selector: '.workspace-link-name'})).toBeNull();
  });

  it('keeps a failed rename open with the message inside the form', async () => {
    const library = smallLibrary();
    await startApp({library});
    await openWorkspace('Client A');
    fireEvent.click(screen.getByRole('button', {name: '改名'}));
    const dialog = screen.getByRole('dialog', {name: '工作区改名'});
    const name = within(dialog).getByRole('textbox', {name: '名称'});
    expect(name.value).toBe('Client A');
    fireEvent.change(name, {target: {value: 'x'.repeat(10)}});
    library.state.workspaces = library.state.workspaces.filter(
      (workspace) => workspace.id !== 'w1',
    );
    fireEvent.click(within(dialog).getByRole('button', {name: '保存'}));
    await settle();
    expect(within(dialog).getByRole('alert').textContent).toBe('工作区不存在');
    expect(document.querySelector('.error-banner')).toBeNull(); // shown once, in the form
    expect(name.value).toBe('x'.repeat(10));
    fireEvent.click(within(dialog).getByRole('button', {name: '取消'}));
    expect(screen.queryByRole('alert')).toBeNull();
  });
});

describe('context menus', () => {
  it('offers the actions of a resource and closes when the view changes', async () => {
    const library = smallLibrary();
    await startApp({library});
    await openWorkspace('Client A');
    const row = screen.getByText('File 1.docx').closest('.resource-row');
    fireEvent.contextMenu(row, {clientX: 40, clientY: 50});
    const menu = screen.getByRole('menu', {name: '资料操作'});
    expect(
      within(menu)
        .getAllByRole('menuitem')
        .map((item) => item.textContent),
    ).toEqual(['打开', '显示原始位置', '收藏', '加入工作区', '从此工作区移除']);
    fireEvent.click(screen.getByRole('navigation', {name: '主导航'}).querySelector('.nav-item'));
    await settle();
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it('closes a row menu by itself when the reloaded row changed its status', async () => {
    const library = smallLibrary();
    const {fake} = await startApp({library});
    fireEvent.contextMenu(screen.getByText('File 2.docx').closest('.resource-row'));
    expect(screen.getByRole('menu')).toBeTruthy();
    library.state.resources.get('r2').status = 'missing';
    library.state.revision += 1;
    fake.emit('resource-opened', null);
    await settle();
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it('disables opening an unavailable resource in its menu', async () => {
    const library = smallLibrary();
    library.state.resources.get('r1').status = 'missing';
    const {fake} = await startApp({library});
    fireEvent.contextMenu(screen.getByText('File 1.docx').closest('.resource-row'));
    const open = screen.getByRole('menuitem', {name: '打开'});
    expect(open.disabled).toBe(true);
    fireEvent.click(open);
    expect(fake.callsOf('open_resource')).toEqual([]);
  });
});
