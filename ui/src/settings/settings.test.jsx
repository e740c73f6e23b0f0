// The settings view against the sample library: location states and their changes, exclusions,
// individually authorised files, the workspace order, local data, and document tracking.
import {fireEvent, screen, within} from '@testing-library/react';
import {describe, expect, it} from 'vitest';
import {textChooser} from '../i18n.js';
import {deferred} from '../testing/fakeBridge.js';
import {fileItem, root} from '../testing/fixtures.js';
import {createSampleLibrary} from '../testing/sampleLibrary.js';
import {advance, settle, startApp, withFakeClock} from '../testing/renderApp.jsx';
import {locationStatusText} from './locationTerms.js';

withFakeClock();

function settingsLibrary(extra = {}) {
  return createSampleLibrary({
    resources: [fileItem('g1', 'Granted.pdf'), fileItem('g2', 'Moved.docx', {status: 'missing'})],
    workspaces: [
      {id: 'w1', name: 'First', members: []},
      {id: 'w2', name: 'Second', members: []},
      {id: 'w3', name: 'Third', members: []},
    ],
    roots: [
      root('root1', '/home/user/Documents', {exclusions: ['archive/private']}),
      root('root2', '/home/user/Paused', {paused: true, scan_state: 'paused'}),
      root('root3', '/media/old', {active: false, exclusions: ['tmp']}),
    ],
    fileGrants: [fileItem('g1', 'Granted.pdf'), fileItem('g2', 'Moved.docx', {status: 'missing'})],
    tracking: {
      supported: true,
      enabled: ['root1'],
      files: [
        {resource_id: 'g1', name: 'Granted.pdf', established: true, error: null},
        {resource_id: 'g2', name: 'Moved.docx', established: false, error: null},
        {
          resource_id: 'g3',
          name: 'Locked.xlsx',
          established: false,
          error: {
            code: 'resource_unavailable',
            message: '位置不可访问，请检查权限或磁盘连接',
            message_en: 'x',
          },
        },
      ],
    },
    ...extra,
  });
}

const mutations = (fake) => fake.callsOf('mutate').map((args) => args.request.mutation);
const card = (path) => screen.getAllByText(path)[0].closest('.location-card');

async function openSettings(library = settingsLibrary(), options = {}) {
  const started = await startApp({library, initialView: 'settings', ...options});
  await settle();
  return started;
}

describe('the status of a location', () => {
  const t = textChooser('en');
  it.each([
    ['revoked', {active: false}, 'Authorization revoked; references retained'],
    [
      'chosen before folder tracking',
      {location_status: 'legacy'},
      'Select this managed location again to enable folder tracking.',
    ],
    [
      'unavailable',
      {location_status: 'unavailable'},
      'Folder unavailable. Select the managed location again.',
    ],
    ['paused', {paused: true}, 'Scanning paused; authorization retained'],
    [
      'scanned with failures',
      {scan_state: 'completed', scanned: 120, failures: 3},
      'Scan complete · 120 files · 3 unavailable',
    ],
    [
      'scanned without failures',
      {scan_state: 'running', scanned: 7, failures: 0},
      'Scanning · 7 files',
    ],
    ['a state it does not know', {scan_state: 'strange', scanned: 0}, 'Status pending · 0 files'],
  ])('%s', (_, change, text) => {
    expect(locationStatusText(root('r', '/x', change), t)).toBe(text);
  });
});

describe('changes from the settings view', () => {
  it.each([
    [
      'pause a location',
      () => within(card('/home/user/Documents')).getByRole('button', {name: '暂停扫描'}),
      {type: 'set_paused', id: 'root1', value: true},
      null,
    ],
    [
      'resume a paused location',
      () => within(card('/home/user/Paused')).getByRole('button', {name: '继续扫描'}),
      {type: 'set_paused', id: 'root2', value: false},
      null,
    ],
    [
      'revoke a location',
      () => within(card('/home/user/Documents')).getByRole('button', {name: '撤销授权'}),
      {type: 'revoke_root', id: 'root1'},
      null,
    ],
    [
      'include an excluded subfolder',
      () => screen.getByRole('button', {name: 'archive/private'}),
      {type: 'include', root_id: 'root1', relative_path: 'archive/private'},
      '已恢复此子目录的索引',
    ],
    [
      'revoke a file',
      () =>
        within(
          screen
            .getByText('Granted.pdf', {selector: '.grant-card strong'})
            .closest('.location-card'),
        ).getByRole('button', {name: '撤销授权'}),
      {type: 'revoke_file', id: 'g1'},
      null,
    ],
    [
      'move the second workspace up',
      () => screen.getByRole('button', {name: '上移 Second'}),
      {type: 'reorder_workspaces', ids: ['w2', 'w1', 'w3']},
      null,
    ],
    [
      'rebuild the search index',
      () => screen.getByRole('button', {name: '重建搜索索引'}),
      {type: 'rebuild_search'},
      '搜索索引已重建',
    ],
  ])('%s', async (_, button, mutation, toast) => {
    const {fake} = await openSettings();
    fireEvent.click(button());
    await settle();
    expect(mutations(fake)).toEqual([mutation]);
    if (toast) {
      expect(document.querySelector('.toast').textContent).toBe(toast);
    }
  });

  it('keeps the typed exclusion when it is refused, and empties the field when it is taken', async () => {
    const {fake} = await openSettings();
    const field = screen.getByRole('textbox', {name: '排除子目录：/home/user/Documents'});
    fireEvent.change(field, {target: {value: '../outside'}});
    fireEvent.submit(field.closest('form'));
    await settle();
    expect(screen.getByRole('alert').textContent).toContain('请输入管理位置内的相对子目录');
    expect(field.value).toBe('../outside');
    fireEvent.change(field, {target: {value: 'drafts'}});
    fireEvent.submit(field.closest('form'));
    await settle();
    expect(mutations(fake).at(-1)).toEqual({
      type: 'exclude',
      root_id: 'root1',
      relative_path: 'drafts',
    });
    expect(screen.getByRole('textbox', {name: '排除子目录：/home/user/Documents'}).value).toBe('');
    expect(screen.getByRole('button', {name: 'drafts'})).toBeTruthy();
  });

  it('keeps what was typed meanwhile when an exclusion is taken', async () => {
    const library = settingsLibrary();
    const held = deferred();
    const {fake} = await openSettings(library, {handlers: {mutate: () => held.promise}});
    const field = screen.getByRole('textbox', {name: '排除子目录：/home/user/Documents'});
    fireEvent.change(field, {target: {value: 'drafts'}});
    fireEvent.submit(field.closest('form'));
    fireEvent.change(field, {target: {value: 'drafts/old'}});
    held.resolve(library.handlers.mutate(fake.callsOf('mutate')[0]));
    await settle();
    expect(field.value).toBe('drafts/old');
  });

  it('shows a revoked location without its buttons and with its chips disabled; the order ends disabled', async () => {
    await openSettings();
    const revoked = card('/media/old');
    expect(revoked.textContent).toContain('已撤销授权，关联保留');
    expect(within(revoked).queryByRole('button', {name: '暂停扫描'})).toBeNull();
    expect(within(revoked).queryByRole('textbox')).toBeNull();
    expect(within(revoked).getByRole('button', {name: 'tmp'}).disabled).toBe(true);
    expect(screen.getByRole('button', {name: '上移 First'}).disabled).toBe(true);
    expect(screen.getByRole('button', {name: '下移 Third'}).disabled).toBe(true);
    expect(screen.getByText('原件暂不可用')).toBeTruthy();
  });

  it('offers to choose the folder again where the status asks for it', async () => {
    const library = settingsLibrary({
      roots: [
        root('root1', '/home/user/Documents'),
        root('root3', '/media/old', {active: false}),
        root('root5', '/media/usb', {location_status: 'unavailable'}),
        root('root6', '/home/user/Legacy', {location_status: 'legacy'}),
      ],
    });
    const {fake} = await openSettings(library);
    const offered = (path) =>
      within(card(path)).queryByRole('button', {name: '重新选择文件夹'}) !== null;
    expect(
      ['/home/user/Documents', '/media/old', '/media/usb', '/home/user/Legacy'].map(offered),
    ).toEqual([false, true, true, true]);
    fireEvent.click(within(card('/media/old')).getByRole('button', {name: '重新选择文件夹'}));
    await settle();
    expect(fake.callsOf('pick_root')).toEqual([{language: 'zh', suggestion: null}]);
  });

  it('offers the suggestions until a first location exists', async () => {
    const {fake} = await openSettings(createSampleLibrary());
    expect(screen.getByText('还没有工作区。')).toBeTruthy();
    fireEvent.click(
      within(document.querySelector('.suggested-location-card')).getByRole('button', {
        name: '下载',
      }),
    );
    await settle();
    expect(fake.callsOf('pick_root')).toEqual([{language: 'zh', suggestion: 'downloads'}]);
    expect(document.querySelector('.suggested-location-card')).toBeNull();
    expect(
      screen.getByText('/home/lin/Downloads', {selector: '.location-card strong'}),
    ).toBeTruthy();
  });

  it.each([
    ['a backup written', 'backup', true, '备份保存工作区', '备份已保存'],
    ['a backup cancelled', 'backup', false, '备份数据', null],
    ['a restore', 'restore', true, '恢复备份', '已恢复，请重新选择管理位置'],
    ['a restore cancelled', 'restore', false, '恢复备份', null],
  ])('%s', async (_, command, answer, _button, toast) => {
    const library = settingsLibrary();
    const {fake} = await openSettings(library, {handlers: answer ? {} : {[command]: () => false}});
    fireEvent.click(
      screen.getByRole('button', {name: command === 'backup' ? '备份数据' : '恢复备份'}),
    );
    await settle();
    expect(fake.callsOf(command)).toEqual([{language: 'zh'}]);
    expect(document.querySelector('.toast')?.textContent ?? null).toBe(toast);
  });

  it('reloads the notes and the catalogue after a restore', async () => {
    const {fake} = await openSettings();
    const before = fake.callsOf('notes').length;
    fireEvent.click(screen.getByRole('button', {name: '恢复备份'}));
    await settle();
    expect(fake.callsOf('notes').length).toBe(before + 1);
    expect(
      screen.getByText('/home/user/Documents', {selector: '.location-card strong'}),
    ).toBeTruthy();
  });

  it('writes "—" in the technical note while versions are unknown', async () => {
    await openSettings(settingsLibrary(), {handlers: {update_status: () => new Promise(() => {})}});
    expect(document.querySelector('.technical-note').textContent).toBe(
      'FernCrest — · SQLite 3.40.1 · 原生开发版本，保存追踪范围待验证',
    );
  });
});

const trackingCardOf = (path) =>
  screen
    .getAllByText(path)
    .map((element) => element.closest('.tracking-card'))
    .find(Boolean);

describe('document tracking', () => {
  const trackingCard = trackingCardOf;

  it('lists active locations with their consent and each tracked file', async () => {
    await openSettings();
    const panel = document.querySelector('.document-tracking');
    expect(
      [...panel.querySelectorAll('.tracking-card')].map((element) => element.textContent),
    ).toEqual([
      '/home/user/Documents已允许追踪；逐文件结果见下方关闭追踪',
      '/home/user/Paused未启用，不写入追踪标记启用保存追踪',
    ]);
    expect(
      [...panel.querySelectorAll('.tracking-files li')].map((element) => element.textContent),
    ).toEqual([
      'Granted.pdf · 追踪标记已建立',
      'Moved.docx · 尚未建立追踪标记',
      'Locked.xlsx · 位置不可访问，请检查权限或磁盘连接',
    ]);
    expect(
      within(trackingCard('/home/user/Paused')).getByRole('button', {name: '启用保存追踪'})
        .disabled,
    ).toBe(true);
  });

  it('disables at once, asks before enabling, and sends nothing on Cancel', async () => {
    const library = settingsLibrary({
      roots: [root('root1', '/home/user/Documents'), root('root4', '/home/user/Work')],
    });
    const {fake} = await openSettings(library);
    fireEvent.click(
      within(trackingCard('/home/user/Work')).getByRole('button', {name: '启用保存追踪'}),
    );
    expect(screen.getByText(/允许在此目录重要文件的扩展属性中写入追踪标记/)).toBeTruthy();
    fireEvent.click(screen.getByRole('button', {name: '取消'}));
    expect(fake.callsOf('set_document_tracking')).toEqual([]);
    fireEvent.click(
      within(trackingCard('/home/user/Work')).getByRole('button', {name: '启用保存追踪'}),
    );
    fireEvent.click(screen.getByRole('button', {name: '同意并启用追踪'}));
    await advance(30);
    expect(fake.callsOf('set_document_tracking')).toEqual([{rootId: 'root4', enabled: true}]);
    expect(
      within(trackingCard('/home/user/Work')).getByRole('button', {name: '关闭追踪'}),
    ).toBeTruthy();
    fireEvent.click(
      within(trackingCard('/home/user/Documents')).getByRole('button', {name: '关闭追踪'}),
    );
    await settle();
    expect(fake.callsOf('set_document_tracking').at(-1)).toEqual({rootId: 'root1', enabled: false});
  });

  it.each([
    ['not supported', {document_tracking: () => ({supported: false, roots: [], files: []})}, null],
    [
      'failing to load',
      {
        document_tracking: () => {
          throw {code: 'internal_error', message: '后台任务未能完成', message_en: 'x'};
        },
      },
      '后台任务未能完成',
    ],
  ])('shows nothing of the panel when %s, or only its error', async (_, handlers, message) => {
    await openSettings(settingsLibrary(), {handlers});
    expect(document.querySelector('.document-tracking')).toBeNull();
    expect(document.querySelector('.document-tracking-error')?.textContent ?? null).toBe(message);
  });
});

describe('the words of the settings view', () => {
  it.each([['zh'], ['en']])('name no other platform (%s)', async (lang) => {
    const library = settingsLibrary({
      roots: [root('root1', '/home/user/Documents'), root('root4', '/home/user/Work')],
    });
    await openSettings(library);
    if (lang === 'en') {
      fireEvent.click(screen.getByRole('button', {name: 'EN'}));
    }
    const t = textChooser(lang);
    fireEvent.click(
      within(trackingCardOf('/home/user/Work')).getByRole('button', {
        name: t('启用保存追踪', 'Enable save tracking'),
      }),
    );
    for (const details of document.querySelectorAll('.update-notes')) {
      details.open = true;
    }
    const text = document.querySelector('.settings-view').textContent;
    expect(text).toContain(t('扩展属性', 'extended attributes'));
    expect(text).not.toMatch(/NTFS|Object ID|Windows|SmartScreen|Mac/);
  });
});
