import {fireEvent, render, screen} from '@testing-library/react';
import {useState} from 'react';
import {describe, expect, it, onTestFinished, vi} from 'vitest';
import {textChooser} from '../i18n.js';
import {ChoiceField} from './ChoiceField.jsx';
import {ContextMenu, placeMenu} from './ContextMenu.jsx';
import {EmptyState, emptyStateText} from './EmptyState.jsx';
import {placeFieldPanel} from './FieldPanel.jsx';
import {folderGuideFor} from './folderGuide.js';
import {formatListTime, formatSize} from './format.js';
import {matchSegments} from './MatchHighlight.jsx';
import {isMenuKey} from './menuAnchor.js';
import {ModalDialog} from './ModalDialog.jsx';
import {PathText, pathCut} from './PathText.jsx';
import {glyphClass} from './ResourceIcon.jsx';

describe('formatSize', () => {
  const file = (size, extra) => ({kind: 'file', status: 'available', size, ...extra});
  it.each([
    [file(0), '0 B'],
    [file(1023), '1023 B'],
    [file(1024), '1 KB'],
    [file(1048575), '1024 KB'],
    [file(1048576), '1 MB'],
    [file(2097152), '2 MB'],
    [file(2621440), '2.5 MB'],
    [file(1073741824), '1 GB'],
    [file(1610612736), '1.5 GB'],
    [{kind: 'web', status: 'available', size: 5000}, ''],
    [file(5000, {status: 'permission_denied'}), ''],
    [{kind: 'workspace', status: 'available', size: 0}, ''],
  ])('%j → %j', (item, text) => {
    expect(formatSize(item)).toBe(text);
  });
});

describe('glyph classes', () => {
  it.each([
    [{kind: 'web', name: 'a.pdf'}, 'web'],
    [{kind: 'workspace', name: 'x'}, 'workspace'],
    [{kind: 'file', name: 'Plan.DOCX'}, 'word'],
    [{kind: 'file', name: 'data.csv'}, 'sheet'],
    [{kind: 'file', name: 'deck.odp'}, 'slides'],
    [{kind: 'file', name: 'scan.pdf'}, 'pdf'],
    [{kind: 'file', name: 'photo.heic'}, 'image'],
    [{kind: 'file', name: 'clip.webm'}, 'video'],
    [{kind: 'file', name: 'README'}, 'file'],
    [{kind: 'file', name: 'archive.tar.gz'}, 'file'],
    [{kind: 'file', name: 'docx'}, 'word'],
  ])('%j is %s', (item, glyph) => {
    expect(glyphClass(item)).toBe(glyph);
  });
});

describe('match highlighting', () => {
  const marks = (text, query) =>
    matchSegments(text, query)
      .filter((s) => s.mark)
      .map((s) => s.text);
  it.each([
    ['every occurrence, ignoring case, query trimmed', 'Report report', ' REP ', ['Rep', 'rep']],
    ['no overlapping hits', 'aaa', 'aa', ['aa']],
    ['whole code points when lower-casing lengthens them', 'İstanbul', 'i', ['İ']],
    ['positions after a lengthened code point', 'İstanbul', 'st', ['st']],
    ['text in NFC against a decomposed query', 'Café', 'cafe\u0301', ['Café']],
    ['no hit', 'Budget', 'plan', []],
  ])('%s', (_, text, query, expected) => {
    expect(marks(text, query)).toEqual(expected);
    expect(
      matchSegments(text, query)
        .map((s) => s.text)
        .join(''),
    ).toBe(text.normalize('NFC'));
  });
});

describe('formatListTime', () => {
  const now = new Date(2024, 4, 15, 18, 30);
  it.each([
    [0, 'en', '—'],
    [undefined, 'zh', '—'],
    [new Date(2024, 4, 15, 9, 5).getTime(), 'en', 'Today 09:05'],
    [new Date(2024, 4, 15, 9, 5).getTime(), 'zh', '今天 09:05'],
    [new Date(2024, 4, 14, 23, 59).getTime(), 'en', 'Yesterday 23:59'],
    [new Date(2024, 4, 14, 0, 0).getTime(), 'zh', '昨天 00:00'],
    [new Date(2024, 1, 3, 7, 0).getTime(), 'en', '02/03 07:00'],
    [new Date(2023, 11, 31, 22, 10).getTime(), 'en', '12/31/2023 22:10'],
  ])('%s in %s → %s', (time, language, text) => {
    expect(formatListTime(time, language, now)).toBe(text);
  });
});

describe('folderGuideFor', () => {
  const location = (extra) => ({
    id: 'l1',
    path: 'C:\\Users\\lin\\Documents\\',
    active: true,
    paused: false,
    location_status: 'available',
    scan_state: 'completed',
    scanned: 12,
    ...extra,
  });
  const state = (roots, extra = {}) => ({
    shell: true,
    view: 'home',
    itemsShown: false,
    overview: {roots, file_grants: [], workspaces: []},
    ...extra,
  });
  const title = (guide) => guide && guide.title[1];
  it.each([
    ['outside the shell', 'home', {...state([]), shell: false}, null],
    ['before the overview', 'home', {...state([]), overview: null}, null],
    ['no locations at home', 'home', state([]), 'Find the files you used recently'],
    ['no locations in the search', 'full', state([]), 'Looking for a file on your computer?'],
    [
      'unavailable',
      'home',
      state([location({location_status: 'unavailable'})]),
      '“Documents” is unavailable',
    ],
    [
      'partly read',
      'home',
      state([location({scan_state: 'partial_failure'})]),
      'Some items in “Documents” could not be read',
    ],
    ['paused', 'home', state([location({paused: true, scan_state: 'paused'})]), null],
    ['reading', 'home', state([location({scan_state: 'running'})]), 'Reading “Documents”'],
    [
      'completed without files',
      'home',
      state([location({scanned: 0})]),
      'No searchable files in “Documents”',
    ],
    ['completed with files', 'home', state([location()]), null],
    [
      'two locations and none picked',
      'home',
      state([location(), location({id: 'l2', scan_state: 'running'})]),
      null,
    ],
  ])('%s', (_, place, guideState, expected) => {
    expect(title(folderGuideFor(place, guideState, null))).toBe(expected);
  });

  it('follows the picked location, counts files read, and is large only on the first-use home', () => {
    const roots = [
      location(),
      location({id: 'l2', path: '/srv/share', scan_state: 'idle', scanned: 40}),
    ];
    const guide = folderGuideFor('home', state(roots), 'l2');
    expect(guide).toMatchObject({
      title: ['正在读取「share」', 'Reading “share”'],
      reading: true,
      detail: ['已读取 40 个文件', 'Files read: 40'],
      action: null,
      compact: true,
    });
    expect(folderGuideFor('home', state([]), null)).toMatchObject({
      compact: false,
      suggestions: true,
    });
    expect(folderGuideFor('home', state([], {itemsShown: true}), null)).toMatchObject({
      compact: true,
      suggestions: false,
    });
    expect(
      folderGuideFor('home', state([location({scan_state: 'partial_failure'})]), null).rescan,
    ).toBe(true);
  });
});

describe('placement', () => {
  it('opens a field panel upwards when below is short and above is roomier', () => {
    const anchor = {left: 100, top: 500, bottom: 540, width: 200};
    const place = placeFieldPanel({
      anchor,
      windowWidth: 1000,
      windowHeight: 640,
      contentHeight: 200,
      dialog: false,
    });
    expect(place.upwards).toBe(true);
    expect(place.top).toBe(500 - 202 - 6);
    expect(place.width).toBe(200);
    const below = placeFieldPanel({
      anchor: {...anchor, top: 100, bottom: 140},
      windowWidth: 1000,
      windowHeight: 640,
      contentHeight: 200,
      dialog: true,
    });
    expect(below).toMatchObject({upwards: false, top: 146, width: 302});
  });

  it('keeps a context menu 8 pixels inside the window', () => {
    expect(
      placeMenu({x: 990, y: 630, width: 200, height: 150, windowWidth: 1000, windowHeight: 640}),
    ).toEqual({left: 792, top: 482});
    expect(
      placeMenu({x: 2, y: 3, width: 200, height: 150, windowWidth: 1000, windowHeight: 640}),
    ).toEqual({left: 8, top: 8});
  });
});

it.each([
  [{key: 'ContextMenu'}, true],
  [{key: 'F10', shiftKey: true}, true],
  [{key: 'F10'}, false],
  [{key: 'ContextMenu', repeat: true}, false],
  [{key: 'Enter'}, false],
])('isMenuKey(%j) is %s', (event, expected) => {
  expect(isMenuKey(event)).toBe(expected);
});

const OPTIONS = [
  {value: 'a', label: 'Alpha'},
  {value: 'w1', label: 'Work'},
  {value: 'w2', label: 'World'},
  {value: 'z', label: 'Zulu'},
];

function Choice({initial = '', options = OPTIONS}) {
  const [value, setValue] = useState(initial);
  return (
    <ChoiceField
      label="Target workspace"
      value={value}
      options={options}
      onChange={setValue}
      placeholder="Select workspace"
    />
  );
}

describe('ChoiceField', () => {
  const trigger = () => screen.getByRole('combobox');
  const active = () => document.querySelector('.field-option[data-active]')?.textContent;

  it('moves without wrapping and chooses with Enter', () => {
    render(<Choice />);
    expect(trigger().textContent).toBe('Select workspace');
    fireEvent.keyDown(trigger(), {key: 'End'});
    expect(active()).toBe('Zulu');
    fireEvent.keyDown(trigger(), {key: 'ArrowDown'});
    expect(active()).toBe('Zulu');
    fireEvent.keyDown(trigger(), {key: 'Home'});
    fireEvent.keyDown(trigger(), {key: 'ArrowUp'});
    expect(active()).toBe('Alpha');
    fireEvent.keyDown(trigger(), {key: 'ArrowDown'});
    fireEvent.keyDown(trigger(), {key: 'Enter'});
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(trigger().textContent).toBe('Work');
    expect(document.activeElement).toBe(trigger());
  });

  it('opens on ArrowUp at the last option when nothing is chosen', () => {
    render(<Choice />);
    fireEvent.keyDown(trigger(), {key: 'ArrowUp'});
    expect(active()).toBe('Zulu');
  });

  it('types ahead within 650 ms and starts again after a pause', () => {
    vi.useFakeTimers({toFake: ['Date']});
    render(<Choice />);
    const type = (key, at) => {
      vi.setSystemTime(at);
      fireEvent.keyDown(trigger(), {key});
    };
    type('w', 1000);
    expect(active()).toBe('Work');
    type('o', 1300);
    type('r', 1500);
    type('l', 1700);
    expect(active()).toBe('World');
    type('z', 2350);
    expect(active()).toBe('Zulu');
    vi.useRealTimers();
  });

  it('has a disabled trigger without options and shows the placeholder for an unknown value', () => {
    const {unmount} = render(<Choice options={[]} />);
    expect(trigger().disabled).toBe(true);
    unmount();
    render(<Choice initial="gone" />);
    expect(trigger().textContent).toBe('Select workspace');
  });

  it('closes only its list on Escape inside a modal dialog; a second Escape closes the dialog', () => {
    const onCancel = vi.fn();
    render(
      <ModalDialog className="modal" onCancel={onCancel}>
        <Choice />
      </ModalDialog>,
    );
    fireEvent.click(trigger());
    const list = screen.getByRole('listbox');
    expect(list.closest('dialog')).not.toBeNull();
    fireEvent.keyDown(trigger(), {key: 'Escape'});
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(onCancel).not.toHaveBeenCalled();
    fireEvent.keyDown(trigger(), {key: 'Escape'});
    expect(onCancel).toHaveBeenCalledTimes(1);
  });

  it('chooses with a click without taking the focus from the trigger', () => {
    render(<Choice />);
    fireEvent.click(trigger());
    const option = screen.getByRole('option', {name: 'Zulu'});
    const press = new MouseEvent('mousedown', {bubbles: true, cancelable: true});
    option.dispatchEvent(press);
    expect(press.defaultPrevented).toBe(true);
    fireEvent.click(option);
    expect(trigger().textContent).toBe('Zulu');
  });
});

describe('ContextMenu', () => {
  function openMenu(onClose = vi.fn()) {
    const trigger = document.createElement('button');
    document.body.append(trigger);
    onTestFinished(() => trigger.remove());
    const run = vi.fn();
    const items = [
      {label: 'Open', run},
      {label: 'Reveal original', run, disabled: true},
      {label: 'Favorite', run},
      {label: 'Delete saved link', run, destructive: true},
    ];
    render(
      <ContextMenu
        anchor={{x: 10, y: 10, trigger}}
        label="Resource actions"
        items={items}
        onClose={onClose}
      />,
    );
    return {run, onClose};
  }

  it('moves among enabled items and wraps at both ends', () => {
    openMenu();
    const focused = () => document.activeElement.textContent;
    expect(focused()).toBe('Open');
    const menu = screen.getByRole('menu', {name: 'Resource actions'});
    fireEvent.keyDown(menu, {key: 'ArrowDown'});
    expect(focused()).toBe('Favorite');
    fireEvent.keyDown(menu, {key: 'End'});
    fireEvent.keyDown(menu, {key: 'ArrowDown'});
    expect(focused()).toBe('Open');
    fireEvent.keyDown(menu, {key: 'ArrowUp'});
    expect(focused()).toBe('Delete saved link');
    expect(document.activeElement.className).toBe('context-menu-danger');
  });

  it.each([
    ['Escape refocuses', (menu) => fireEvent.keyDown(menu, {key: 'Escape'}), true],
    ['Tab closes too', (menu) => fireEvent.keyDown(menu, {key: 'Tab'}), true],
    ['a press outside does not refocus', () => fireEvent.pointerDown(document.body), false],
    ['losing the window focus does not refocus', () => fireEvent.blur(window), false],
    ['a resize refocuses', () => fireEvent(window, new Event('resize')), true],
  ])('%s', (_, act, refocus) => {
    const {onClose} = openMenu();
    act(screen.getByRole('menu'));
    expect(onClose).toHaveBeenCalledWith(refocus);
  });

  it('closes and then runs a clicked item', () => {
    const {run, onClose} = openMenu();
    fireEvent.click(screen.getByRole('menuitem', {name: 'Favorite'}));
    expect(onClose).toHaveBeenCalledWith(true);
    expect(run).toHaveBeenCalledTimes(1);
  });
});

describe('EmptyState', () => {
  const t = textChooser('en');
  it.each([
    [{loading: true, view: 'home'}, 'Loading resources'],
    [{view: 'search-empty'}, 'Search by name or path'],
    [{view: 'search'}, 'No matching resources'],
    [{view: 'workspace', kind: 'web'}, 'No resources in this category'],
    [{view: 'workspace', kind: 'all'}, 'No resources here yet'],
    [{view: 'favorites', mode: 'favorites', hasLocations: true}, 'No favorites yet'],
    [{view: 'home', mode: 'recent', hasLocations: true}, 'No opened resources yet'],
    [{view: 'home', mode: 'modified', hasLocations: true}, 'No resources yet'],
    [
      {view: 'home', mode: 'modified', hasLocations: false},
      'Your files stay in place. Finding them gets easier.',
    ],
  ])('%j → %s', (props, title) => {
    expect(emptyStateText({mode: 'modified', kind: 'all', ...props})[0][1]).toBe(title);
  });

  it.each([
    ['web', ['Add link']],
    ['file', ['Add files']],
    ['all', ['Add files', 'Add link']],
  ])('an empty workspace of kind %s offers %j', (kind, buttons) => {
    const {container} = render(
      <EmptyState
        t={t}
        loading={false}
        view="workspace"
        mode="modified"
        kind={kind}
        hasLocations
        onAdd={() => {}}
        onWeb={() => {}}
        onLocation={() => {}}
      />,
    );
    expect([...container.querySelectorAll('button')].map((button) => button.textContent)).toEqual(
      buttons,
    );
  });

  it('invites a first location with suggestions and notes', () => {
    const onLocation = vi.fn();
    render(
      <EmptyState
        t={t}
        loading={false}
        view="home"
        mode="modified"
        kind="all"
        hasLocations={false}
        onLocation={onLocation}
      />,
    );
    fireEvent.click(screen.getByRole('button', {name: 'Downloads'}));
    fireEvent.click(screen.getByRole('button', {name: 'Add location'}));
    expect(onLocation.mock.calls).toEqual([['downloads'], []]);
    expect(screen.getByRole('group', {name: 'Common locations'})).toBeTruthy();
    expect(document.querySelector('.empty-state').className).toBe('empty-state first-use');
  });
});

describe('PathText', () => {
  it.each([
    ['a file keeps its folder and name', '/usr/share/doc/libfoo/README', 2, '/usr/share/doc/'],
    ['a folder keeps its last component', '/usr/share/doc/libfoo', 1, '/usr/share/doc/'],
    ['backslashes count as separators', 'C:\\Users\\lin\\报告\\a.docx', 2, 'C:\\Users\\lin\\'],
    ['a path with fewer components stays whole', '/README', 2, ''],
    ['a bare name stays whole', 'README', 1, ''],
  ])('%s', (_, path, kept, head) => {
    expect(path.slice(0, pathCut(path, kept))).toBe(head);
    const {container} = render(<PathText text={path} kept={kept} />);
    expect(container.querySelector('.path-head')?.textContent ?? '').toBe(head);
    expect(container.querySelector('.path-tail').textContent).toBe(path.slice(head.length));
  });

  it('marks a match on both sides of the cut', () => {
    const {container} = render(
      <PathText text="/usr/share/doc/libfoo/README" kept={2} query="DOC/LIB" enabled />,
    );
    const marks = (part) =>
      [...container.querySelectorAll(`.${part} mark`)].map((mark) => mark.textContent);
    expect([marks('path-head'), marks('path-tail')]).toEqual([['doc/'], ['lib']]);
  });
});
