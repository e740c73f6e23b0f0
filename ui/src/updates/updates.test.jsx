// The updates interface: the status sentences, the settings section in every phase, the newest
// status by revision, the ready banner with "Later", the installation with its screen and the
// notes saved first, the resume after an update, and the browser preview.
import {fireEvent, render, screen, within} from '@testing-library/react';
import {describe, expect, it, vi} from 'vitest';
import App from '../App.jsx';
import {root} from '../testing/fixtures.js';
import {createSampleLibrary} from '../testing/sampleLibrary.js';
import {settle, startApp, withFakeClock} from '../testing/renderApp.jsx';
import {UpdateSettings, updateStatusText} from './UpdateSettings.jsx';

withFakeClock();

const MB = 1048576;
const status = (fields) => ({
  revision: 1,
  phase: 'idle',
  current_version: '1.3.5',
  version: null,
  notes: null,
  downloaded: 0,
  total: null,
  automatic_download: false,
  error: null,
  ...fields,
});
const FAILURE = {
  code: 'update_download',
  message: '更新包下载失败，请稍后重试',
  message_en: 'The download failed.',
};

describe('the status sentence', () => {
  it.each([
    ['unconfigured', {}, '更新服务尚未配置', 'Update service is not configured yet'],
    ['idle', {}, '尚未检查更新', 'Updates have not been checked yet'],
    ['up_to_date', {}, '当前已是最新版本', 'You are up to date'],
    ['checking', {}, '正在检查更新…', 'Checking for updates…'],
    ['available', {version: '2.0.1'}, '发现新版本 2.0.1', 'Version 2.0.1 is available'],
    [
      'downloading',
      {downloaded: 0, total: null},
      '正在下载更新 · 0.0 MB',
      'Downloading update · 0.0 MB',
    ],
    [
      'downloading',
      {downloaded: 52428800, total: 104857600},
      '正在下载更新 · 50%',
      'Downloading update · 50%',
    ],
    [
      'downloading',
      {downloaded: 3 * MB, total: 2 * MB},
      '正在下载更新 · 100%',
      'Downloading update · 100%',
    ],
    [
      'downloading',
      {downloaded: 1.25 * MB, total: 0},
      '正在下载更新 · 1.3 MB',
      'Downloading update · 1.3 MB',
    ],
    ['ready', {version: '2.0.1'}, '新版本 2.0.1 已就绪', 'Version 2.0.1 is ready'],
    ['installing', {}, '正在安装更新…', 'Installing update…'],
    ['error', {}, '更新失败，请重试', 'Update failed. Try again.'],
    ['paused_somehow', {}, '', ''],
  ])('%s %j', (phase, fields, zh, en) => {
    expect(updateStatusText(status({phase, ...fields}), 'zh')).toBe(zh);
    expect(updateStatusText(status({phase, ...fields}), 'en')).toBe(en);
  });
});

describe('the settings section', () => {
  function section(props) {
    const handlers = {onCheck: vi.fn(), onAutomatic: vi.fn(), onInstall: vi.fn()};
    render(<UpdateSettings language="en" busy={false} {...handlers} {...props} />);
    const buttons = [...document.querySelectorAll('.settings-buttons button')].map(
      (button) => `${button.textContent}${button.disabled ? ' (disabled)' : ''}`,
    );
    return {handlers, buttons};
  }

  it.each([
    ['unconfigured', {}, ['Check for updates (disabled)']],
    ['idle', {}, ['Check for updates']],
    ['checking', {}, ['Check for updates (disabled)']],
    ['available', {version: '2.0.1'}, ['Check for updates', 'Download update']],
    ['downloading', {version: '2.0.1'}, ['Check for updates (disabled)']],
    ['ready', {version: '2.0.1'}, ['Check for updates', 'Restart to update']],
    ['installing', {version: '2.0.1'}, ['Check for updates (disabled)']],
    ['error', {version: '2.0.1', error: FAILURE}, ['Check for updates', 'Retry download']],
    ['error', {error: FAILURE}, ['Check for updates']],
  ])('in phase %s %j offers %j', (phase, fields, buttons) => {
    expect(section({status: status({phase, ...fields})}).buttons).toEqual(buttons);
  });

  it('shows the status error, release notes as plain text, and the preference', () => {
    const notes = '<img src=x onerror="window.__pwned=1"> fixes';
    const {handlers} = section({
      status: status({
        phase: 'error',
        version: '2.0.1',
        notes,
        error: FAILURE,
        automatic_download: true,
      }),
    });
    expect(screen.getByRole('alert').textContent).toBe('The download failed.');
    expect(document.querySelector('.release-notes').textContent).toBe(notes);
    expect(document.querySelector('.release-notes img')).toBeNull();
    const box = screen.getByRole('checkbox', {
      name: 'Download updates in the background; ask before installing',
    });
    expect(box.checked).toBe(true);
    fireEvent.click(box);
    expect(handlers.onAutomatic).toHaveBeenCalledWith(false);
    fireEvent.click(screen.getByRole('button', {name: 'Retry download'}));
    expect(handlers.onCheck).toHaveBeenCalledWith(true);
  });

  it('disables everything while busy, and reads the status without one', () => {
    const {buttons} = section({status: status({phase: 'ready', version: '2'}), busy: true});
    expect(buttons).toEqual(['Check for updates (disabled)', 'Restart to update (disabled)']);
    render(
      <UpdateSettings
        language="zh"
        status={null}
        busy={false}
        onCheck={() => {}}
        onAutomatic={() => {}}
        onInstall={() => {}}
      />,
    );
    expect(screen.getByText('正在读取更新状态…')).toBeTruthy();
  });
});

function updateLibrary(update = {}, extra = {}) {
  return createSampleLibrary({
    roots: [root('root1', '/home/user/Documents')],
    workspaces: [{id: 'w1', name: 'Client', members: []}],
    update,
    ...extra,
  });
}

const banner = () => document.querySelector('.update-ready');

describe('the status in the App', () => {
  it('keeps the newest revision; a status of the same revision replaces the shown one', async () => {
    const {fake} = await startApp({
      library: updateLibrary({status: {revision: 3, phase: 'idle'}}),
      initialView: 'settings',
    });
    fake.emit('update-status', status({revision: 7, phase: 'up_to_date'}));
    await settle();
    fake.emit('update-status', status({revision: 5, phase: 'checking'}));
    await settle();
    expect(document.querySelector('.update-status-line').textContent).toBe(
      'FernCrest 1.3.5 · 当前已是最新版本',
    );
    fake.emit('update-status', status({revision: 7, phase: 'available', version: '2.0.0'}));
    await settle();
    expect(document.querySelector('.update-status-line').textContent).toBe(
      'FernCrest 1.3.5 · 发现新版本 2.0.0',
    );
  });

  it('checks, downloads and changes the preference through the commands', async () => {
    const library = updateLibrary({
      status: {phase: 'idle'},
      release: {version: '2.0.0', notes: 'n'},
    });
    const {fake} = await startApp({library, initialView: 'settings'});
    fireEvent.click(screen.getByRole('button', {name: '检查更新'}));
    await settle();
    fireEvent.click(screen.getByRole('button', {name: '下载更新'}));
    await settle();
    fireEvent.click(screen.getByRole('checkbox', {name: '后台自动下载更新，安装前由我确认'}));
    await settle();
    expect(fake.callsOf('check_update')).toEqual([{download: false}, {download: true}]);
    expect(fake.callsOf('set_update_automatic')).toEqual([{enabled: true}]);
    expect(screen.getByRole('button', {name: '重启更新'})).toBeTruthy();
  });

  it('shows a failed command in the banner', async () => {
    await startApp({
      library: updateLibrary(),
      initialView: 'settings',
      handlers: {
        check_update: () => {
          throw {code: 'update_busy', message: '更新正在进行', message_en: 'x'};
        },
      },
    });
    fireEvent.click(screen.getByRole('button', {name: '检查更新'}));
    await settle();
    expect(screen.getByRole('alert').textContent).toContain('更新正在进行');
  });
});

describe('the ready banner and the installation', () => {
  const ready = {status: {phase: 'ready', version: '2.0.0', downloaded: 5, total: 5}};

  it('shows the banner away from settings; "Later" hides it for that version only', async () => {
    const {fake} = await startApp({library: updateLibrary(ready)});
    expect(within(banner()).getByText('新版本 2.0.0 已就绪')).toBeTruthy();
    fireEvent.click(within(banner()).getByRole('button', {name: '更新说明'}));
    await settle();
    expect(banner()).toBeNull();
    expect(screen.getByRole('heading', {name: '应用更新'})).toBeTruthy();
    fireEvent.click(screen.getByRole('button', {name: '收藏'}));
    await settle();
    fireEvent.click(within(banner()).getByRole('button', {name: '稍后'}));
    expect(banner()).toBeNull();
    fake.emit('update-status', status({revision: 9, phase: 'ready', version: '2.0.1'}));
    await settle();
    expect(within(banner()).getByText('新版本 2.0.1 已就绪')).toBeTruthy();
  });

  it('installs from the search view as "home", with the screen shown and the window inert', async () => {
    const library = updateLibrary(ready);
    const {fake} = await startApp({library, initialView: 'search'});
    fireEvent.click(screen.getByRole('button', {name: 'EN'}));
    fireEvent.click(within(banner()).getByRole('button', {name: 'Restart to update'}));
    await settle();
    expect(fake.callsOf('install_update')).toEqual([
      {resume: {view: 'home', workspace_id: null, language: 'en'}},
    ]);
    expect(screen.getByRole('dialog', {name: 'Updating the app'}).textContent).toBe(
      'Saving your work and preparing to restart…',
    );
    expect(document.querySelector('.app-shell').hasAttribute('inert')).toBe(true);
  });

  it('sends the workspace shown', async () => {
    const {fake} = await startApp({library: updateLibrary(ready)});
    fireEvent.click(screen.getByText('Client', {selector: '.workspace-link-name'}));
    await settle();
    fireEvent.click(within(banner()).getByRole('button', {name: '重启更新'}));
    await settle();
    expect(fake.callsOf('install_update')).toEqual([
      {resume: {view: 'workspace', workspace_id: 'w1', language: 'zh'}},
    ]);
  });

  it('stops before installing when a note cannot be saved, and says so', async () => {
    const note = {
      id: '11111111-1111-4111-8111-111111111111',
      text: 'n',
      pinned: false,
      version: 1,
      updated_at: 1,
    };
    const {fake} = await startApp({
      library: updateLibrary(ready, {notes: [note]}),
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
    fireEvent.click(screen.getByRole('button', {name: 'EN'}));
    fireEvent.change(screen.getByRole('textbox', {name: `Note text ${note.id}`}), {
      target: {value: 'unsaved'},
    });
    fireEvent.click(within(banner()).getByRole('button', {name: 'Restart to update'}));
    await settle();
    expect(fake.callsOf('install_update')).toEqual([]);
    expect(screen.queryByRole('dialog', {name: 'Updating the app'})).toBeNull();
    expect(document.querySelector('.error-banner').textContent).toContain(
      'Update paused because a note could not be saved. Return to the workbench and retry.',
    );
  });

  it('leaves the interface as it was when the installation fails', async () => {
    const {fake} = await startApp({
      library: updateLibrary(ready),
      handlers: {
        install_update: () => {
          throw {code: 'update_install', message: '无法启动安装程序', message_en: 'x'};
        },
      },
    });
    fireEvent.click(within(banner()).getByRole('button', {name: '重启更新'}));
    await settle();
    expect(fake.callsOf('install_update')).toHaveLength(1);
    expect(document.querySelector('.error-banner').textContent).toContain('无法启动安装程序');
    expect(document.querySelector('.app-shell').hasAttribute('inert')).toBe(false);
    expect(banner()).not.toBeNull();
  });
});

describe('the resume after an update', () => {
  it('opens the recorded workspace in the recorded language, asking once', async () => {
    const library = updateLibrary({
      resume: {view: 'workspace', workspace_id: 'w1', language: 'en'},
    });
    const {fake} = await startApp({library});
    await settle();
    expect(document.querySelector('main').dataset.workspaceId).toBe('w1');
    expect(screen.getByRole('button', {name: '中文'})).toBeTruthy();
    expect(fake.callsOf('take_update_resume')).toHaveLength(1);
  });

  it('ignores a record of a view it does not know', async () => {
    await startApp({
      library: updateLibrary({resume: {view: 'elsewhere', workspace_id: null, language: 'en'}}),
    });
    await settle();
    expect(document.querySelector('main').className).toBe('home-main');
    expect(screen.getByRole('button', {name: 'EN'})).toBeTruthy();
  });
});

it('shows only "Reading update status…" in the browser preview, with every control disabled', async () => {
  render(<App initialView="settings" />);
  await settle();
  expect(screen.getByText('正在读取更新状态…')).toBeTruthy();
  expect(screen.getByRole('button', {name: '检查更新'}).disabled).toBe(true);
  expect(screen.getByRole('checkbox', {name: '后台自动下载更新，安装前由我确认'}).disabled).toBe(
    true,
  );
  expect(banner()).toBeNull();
});
