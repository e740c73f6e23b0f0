import {act, fireEvent, render, screen} from '@testing-library/react';
import {afterEach, describe, expect, it, vi} from 'vitest';
import {focusableIn} from '../components/ModalDialog.jsx';
import {deferred} from '../testing/fakeBridge.js';
import {ActionForm} from './ActionForm.jsx';
import {completeUrl} from './completeUrl.js';

afterEach(() => {
  vi.useRealTimers();
});

const WORKSPACES = [
  {id: 'w1', name: 'Client A', count: 2},
  {id: 'w2', name: 'Reading', count: 0},
];

function openForm(form, props = {}) {
  const onSave = vi.fn();
  const onClose = vi.fn();
  const webMetadata =
    props.webMetadata ?? vi.fn(() => Promise.resolve({title: null, final_url: ''}));
  const all = {
    form,
    lang: 'en',
    busy: false,
    error: null,
    workspaces: WORKSPACES,
    source: null,
    shell: true,
    webMetadata,
    onClose,
    onSave,
    ...props,
  };
  const view = render(<ActionForm {...all} />);
  return {
    onSave,
    onClose,
    webMetadata,
    ...view,
    update: (next) => view.rerender(<ActionForm {...all} {...next} />),
  };
}

const field = (name) => screen.getByRole('textbox', {name});
const type = (name, value) => fireEvent.change(field(name), {target: {value}});
const save = () =>
  fireEvent.click(screen.getByRole('button', {name: /^(Save|Delete workspace|Delete link)$/}));

describe('the change a form builds', () => {
  it.each([
    [
      'a new workspace (no resource_ids key at all)',
      {kind: 'workspace'},
      {name: 'Plans'},
      null,
      {type: 'create_workspace', name: 'Plans'},
    ],
    [
      'a workspace with the selection',
      {kind: 'workspace', resourceIds: ['a', 'b']},
      {name: 'Plans'},
      null,
      {type: 'create_workspace', name: 'Plans', resource_ids: ['a', 'b']},
    ],
    [
      'a rename',
      {kind: 'rename', id: 'w1', name: 'Client A'},
      {name: 'Client B'},
      null,
      {type: 'rename_workspace', id: 'w1', name: 'Client B'},
    ],
    [
      'a deletion',
      {kind: 'delete', id: 'w1', name: 'Client A'},
      {},
      null,
      {type: 'delete_workspace', id: 'w1'},
    ],
    [
      'a new link shown in a workspace',
      {kind: 'web'},
      {url: ' example.org/a ', name: 'Ex'},
      'w2',
      {type: 'save_web', id: null, name: 'Ex', url: 'https://example.org/a', workspace_id: 'w2'},
    ],
    [
      'an edited link keeps its workspaces',
      {kind: 'web', id: 'l1', name: 'Old', url: 'https://a.example'},
      {name: 'New'},
      'w2',
      {type: 'save_web', id: 'l1', name: 'New', url: 'https://a.example', workspace_id: null},
    ],
    [
      'a link deletion',
      {kind: 'deleteweb', id: 'l1', name: 'Old'},
      {},
      null,
      {type: 'delete_web', id: 'l1'},
    ],
    [
      'a name of spaces only, left for the back end to judge',
      {kind: 'workspace'},
      {name: '   '},
      null,
      {type: 'create_workspace', name: '   '},
    ],
  ])('%s', (_, form, input, source, mutation) => {
    const {onSave} = openForm(form, {source});
    if (input.url !== undefined) {
      type('URL', input.url);
    }
    if (input.name !== undefined) {
      type(form.kind === 'web' ? 'Title, editable' : 'Name', input.name);
    }
    save();
    expect(onSave.mock.calls).toEqual([[mutation]]);
  });

  it.each([
    [
      'link',
      'w1',
      ['Client A', 'Reading'],
      {type: 'link', workspace_id: 'w2', resource_ids: ['a']},
    ],
    [
      'transfer',
      'w1',
      ['Reading'],
      {type: 'transfer', source: 'w1', target: 'w2', resource_ids: ['a']},
    ],
  ])('%s offers its targets and needs one', (kind, source, offered, mutation) => {
    const {onSave} = openForm({kind, resourceIds: ['a']}, {source});
    expect(document.activeElement).toBe(screen.getByRole('combobox'));
    const submit = screen.getByRole('button', {name: 'Save'});
    expect(submit.disabled).toBe(true);
    fireEvent.submit(submit.closest('form'));
    expect(onSave).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('combobox'));
    expect(screen.getAllByRole('option').map((option) => option.textContent)).toEqual(offered);
    fireEvent.click(screen.getByRole('option', {name: 'Reading'}));
    save();
    expect(onSave.mock.calls).toEqual([[mutation]]);
  });

  it.each([
    ['an empty name', {kind: 'workspace'}, ''],
    ['a name over 200 UTF-16 units', {kind: 'rename', id: 'w1', name: 'x'}, '😀'.repeat(101)],
  ])('does not submit %s', (_, form, name) => {
    const {onSave} = openForm(form);
    type('Name', name);
    fireEvent.submit(document.querySelector('form'));
    expect(onSave).not.toHaveBeenCalled();
  });

  it('accepts exactly 200 units', () => {
    const {onSave} = openForm({kind: 'workspace'});
    type('Name', 'n'.repeat(200));
    save();
    expect(onSave).toHaveBeenCalledTimes(1);
  });
});

describe('layout and focus', () => {
  it.each([
    [{kind: 'workspace'}, 'New workspace', 'Name'],
    [{kind: 'workspace', resourceIds: ['a', 'b']}, 'Create workspace with selection', 'Name'],
    [{kind: 'rename', id: 'w1', name: 'A'}, 'Rename workspace', 'Name'],
    [{kind: 'web'}, 'Save web link', 'URL'],
  ])('%j is headed %s and focuses %s', (form, heading, focused) => {
    openForm(form);
    expect(screen.getByRole('dialog', {name: heading})).toBeTruthy();
    expect(document.activeElement).toBe(field(focused));
  });

  it('saves with Enter on the chosen target, not before one is chosen', () => {
    const {onSave} = openForm({kind: 'link', resourceIds: ['r1']});
    const target = screen.getByRole('combobox', {name: 'Target workspace'});
    expect(document.activeElement).toBe(target);
    fireEvent.keyDown(target, {key: 'Enter'});
    expect(onSave).not.toHaveBeenCalled();
    fireEvent.keyDown(target, {key: 'ArrowDown'});
    fireEvent.keyDown(target, {key: 'ArrowDown'});
    fireEvent.keyDown(target, {key: 'Enter'});
    expect(target.textContent).toBe('Reading');
    expect(screen.queryByRole('listbox')).toBeNull();
    fireEvent.keyDown(target, {key: 'Enter'});
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(onSave.mock.calls).toEqual([[{type: 'link', workspace_id: 'w2', resource_ids: ['r1']}]]);
  });

  it('asks before deleting, in the destructive style, and shows the failure in the form', () => {
    const {update, onClose} = openForm({kind: 'delete', id: 'w1', name: '<b>Client</b>'});
    expect(
      screen.getByText(
        'Delete “<b>Client</b>”? Only this workspace and its references are removed. Originals and other workspaces remain.',
      ),
    ).toBeTruthy();
    expect(screen.getByRole('button', {name: 'Delete workspace'}).className).toBe('button danger');
    update({
      error: {cause: {message: '工作区不存在', message_en: 'The workspace does not exist.'}},
    });
    expect(screen.getByRole('alert').textContent).toBe('The workspace does not exist.');
    fireEvent.click(screen.getByRole('button', {name: 'Cancel'}));
    fireEvent.click(screen.getByRole('button', {name: 'Close'}));
    expect(onClose).toHaveBeenCalledTimes(2);
  });

  it('says how many resources go into a new workspace, and shows a spinner while busy', () => {
    openForm({kind: 'workspace', resourceIds: ['a', 'b', 'c']}, {busy: true, lang: 'zh'});
    expect(screen.getByText('将 3 项资料加入新工作区')).toBeTruthy();
    const submit = screen.getByRole('button', {name: '保存'});
    expect(submit.disabled).toBe(true);
    expect(submit.querySelector('.spin')).not.toBeNull();
  });

  it('keeps the focus inside and gives it back when it closes', () => {
    const opener = document.createElement('button');
    document.body.append(opener);
    opener.focus();
    const {unmount} = openForm({kind: 'workspace'});
    const dialog = screen.getByRole('dialog');
    const buttons = focusableIn(dialog);
    expect(buttons[0].getAttribute('aria-label')).toBe('Close');
    buttons.at(-1).focus();
    fireEvent.keyDown(buttons.at(-1), {key: 'Tab'});
    expect(document.activeElement).toBe(buttons[0]);
    fireEvent.keyDown(buttons[0], {key: 'Tab', shiftKey: true});
    expect(document.activeElement).toBe(buttons.at(-1));
    unmount();
    expect(document.activeElement).toBe(opener);
    opener.remove();
  });
});

describe('completeUrl', () => {
  it.each([
    ['  example.com ', 'https://example.com'],
    ['http://a.example', 'http://a.example'],
    ['HTTPS://A.example', 'HTTPS://A.example'],
    ['localhost:8080', 'localhost:8080'],
    ['mailto:me@example.com', 'mailto:me@example.com'],
    ['ftp://files.example', 'ftp://files.example'],
    ['', ''],
    ['   ', ''],
  ])('%j → %j', (text, completed) => {
    expect(completeUrl(text)).toBe(completed);
  });
});

describe('the title lookup', () => {
  function lookupForm(form = {kind: 'web'}, props = {}) {
    vi.useFakeTimers({toFake: ['setTimeout', 'clearTimeout']});
    return openForm(form, props);
  }
  const wait = (ms) =>
    act(async () => {
      await vi.advanceTimersByTimeAsync(ms);
    });
  const nameValue = () => field('Title, editable').value;
  const feedback = () => document.querySelector('.metadata-feedback')?.textContent ?? null;

  it('names a link by its host at once and asks for the title 600 ms after the last keystroke', async () => {
    const answer = deferred();
    const {webMetadata} = lookupForm({kind: 'web'}, {webMetadata: vi.fn(() => answer.promise)});
    type('URL', 'www.exam');
    await wait(300);
    type('URL', 'www.example.com');
    expect(nameValue()).toBe('example.com');
    expect(feedback()).toBe('Fetching title… You can keep editing or save.');
    await wait(599);
    expect(webMetadata).not.toHaveBeenCalled();
    await wait(1);
    expect(webMetadata.mock.calls).toEqual([['https://www.example.com']]);
    await act(async () =>
      answer.resolve({title: 'Example Domain', final_url: 'https://example.com/'}),
    );
    expect(nameValue()).toBe('Example Domain');
    expect(feedback()).toBe('Page title retrieved');
    fireEvent.blur(field('URL'));
    expect(field('URL').value).toBe('https://www.example.com');
  });

  it.each([
    ['a host with a port and no scheme', 'example.com:8080'],
    ['an ftp address', 'ftp://files.example.com'],
    ['a mailto address', 'mailto:me@example.com'],
    ['text that is no address', 'http://'],
  ])('makes no lookup and no host name for %s', async (_, url) => {
    const {webMetadata, onSave} = lookupForm();
    type('URL', url);
    await wait(1000);
    expect(webMetadata).not.toHaveBeenCalled();
    expect(nameValue()).toBe('');
    expect(feedback()).toBeNull();
    type('Title, editable', 'Mine');
    save();
    expect(onSave.mock.calls[0][0].url).toBe(url);
  });

  it('ignores an answer for an address that changed meanwhile, and any answer after closing', async () => {
    const first = deferred();
    const second = deferred();
    const answers = [first, second];
    const {unmount} = lookupForm(
      {kind: 'web'},
      {webMetadata: vi.fn(() => answers.shift().promise)},
    );
    type('URL', 'one.example');
    await wait(600);
    type('URL', 'two.example');
    await act(async () => first.resolve({title: 'One', final_url: ''}));
    expect(nameValue()).toBe('two.example');
    expect(feedback()).toBe('Fetching title… You can keep editing or save.');
    await wait(600);
    unmount();
    await act(async () => second.resolve({title: 'Two', final_url: ''}));
  });

  it.each([
    [
      'a page without a title',
      () => Promise.resolve({title: '', final_url: ''}),
      'No title provided. You can edit the name.',
    ],
    [
      'a failed lookup',
      () =>
        Promise.reject({
          code: 'web_metadata_unavailable',
          message: '无法获取网页标题',
          message_en: 'The page title could not be fetched.',
        }),
      'The page title could not be fetched.',
    ],
  ])('keeps the host name after %s and says why', async (_, answer, message) => {
    const {onSave} = lookupForm({kind: 'web'}, {webMetadata: vi.fn(answer)});
    type('URL', 'example.net');
    await wait(600);
    expect(feedback()).toBe(message);
    expect(nameValue()).toBe('example.net');
    save();
    expect(onSave).toHaveBeenCalledTimes(1);
  });

  it('never replaces a name the user typed', async () => {
    lookupForm(
      {kind: 'web'},
      {webMetadata: vi.fn(() => Promise.resolve({title: 'Fetched', final_url: ''}))},
    );
    type('Title, editable', 'My own');
    type('URL', 'example.com');
    await wait(600);
    expect(nameValue()).toBe('My own');
    expect(feedback()).toBe('Page title retrieved');
  });

  it('starts with the checkbox off when editing, and keeps the name when it is turned on', async () => {
    const {webMetadata} = lookupForm(
      {kind: 'web', id: 'l1', name: 'Saved name', url: 'https://example.com'},
      {webMetadata: vi.fn(() => Promise.resolve({title: 'Fetched', final_url: ''}))},
    );
    const toggle = screen.getByRole('checkbox', {name: 'Fetch page title automatically'});
    expect(toggle.checked).toBe(false);
    await wait(1000);
    expect(webMetadata).not.toHaveBeenCalled();
    fireEvent.click(toggle);
    await wait(600);
    expect(webMetadata).toHaveBeenCalledTimes(1);
    expect(feedback()).toBe('Page title retrieved');
    expect(nameValue()).toBe('Saved name');
  });

  it('stays idle outside the shell, but still names the link by its host', async () => {
    const {webMetadata} = lookupForm({kind: 'web'}, {shell: false});
    type('URL', 'www.example.org');
    await wait(1000);
    expect(webMetadata).not.toHaveBeenCalled();
    expect(nameValue()).toBe('example.org');
    expect(feedback()).toBeNull();
  });
});
