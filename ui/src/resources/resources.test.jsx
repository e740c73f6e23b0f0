import {fireEvent, render, screen, within} from '@testing-library/react';
import {describe, expect, it, vi} from 'vitest';
import {textChooser} from '../i18n.js';
import {fileItem, webItem} from '../testing/fixtures.js';
import {ResourceTable} from './ResourceTable.jsx';
import {visibleWindow} from './virtualWindow.js';

const WORKSPACES = [
  {id: 'w1', name: 'Client A', count: 1},
  {id: 'w2', name: 'Reading', count: 1},
  {id: 'w3', name: 'Design', count: 1},
];

function items(count) {
  return Array.from({length: count}, (_, index) => fileItem(`r${index}`, `File ${index}.txt`));
}

function table(props = {}) {
  const handlers = {
    onToggle: vi.fn(),
    onOpen: vi.fn(),
    onFavorite: vi.fn(),
    onReveal: vi.fn(),
    onRelink: vi.fn(),
    onEdit: vi.fn(),
    onDeleteWeb: vi.fn(),
    onDragStart: vi.fn(),
    onContextMenu: vi.fn(),
  };
  const all = {
    t: textChooser('en'),
    lang: 'en',
    items: items(3),
    selected: new Set(),
    busy: false,
    workspaces: WORKSPACES,
    ...handlers,
    ...props,
  };
  const view = render(<ResourceTable {...all} />);
  return {
    ...handlers,
    ...view,
    rerenderWith: (next) => view.rerender(<ResourceTable {...all} {...next} />),
  };
}

const drawnRows = () =>
  [...document.querySelectorAll('.resource-row .resource-title')].map((title) => title.textContent);

describe('virtual scrolling', () => {
  it.each([
    [300, 840, 6, 22],
    [300, 0, 0, 16],
    [20, 20 * 84 - 504, 4, 20],
    [1000000, 84 * 500000, 499996, 500012],
  ])('%i items at scroll %i draw rows %i to %i', (count, scrollTop, first, end) => {
    expect(visibleWindow(count, scrollTop)).toMatchObject({
      first,
      end,
      before: first * 84,
      after: (count - end) * 84,
    });
  });

  it('draws all of 99 items, and 16 rows once a list reaches 100; it stays virtual when the list shrinks', () => {
    const {rerenderWith} = table({items: items(99)});
    expect(drawnRows()).toHaveLength(99);
    rerenderWith({items: items(100)});
    expect(drawnRows()).toHaveLength(16);
    expect(document.querySelector('.resource-viewport').className).toBe(
      'resource-viewport virtual',
    );
    rerenderWith({items: items(20)});
    expect(drawnRows()).toHaveLength(16);
  });

  it('draws the rows of the scroll position, between blocks that keep the scroll height', () => {
    table({items: items(300)});
    const viewport = screen.getByRole('region', {name: 'Resource list'});
    viewport.scrollTop = 840;
    fireEvent.scroll(viewport);
    expect(drawnRows()[0]).toBe('File 6.txt');
    expect(drawnRows().at(-1)).toBe('File 21.txt');
    const spacers = [...document.querySelectorAll('.virtual-spacer')].map(
      (block) => block.style.height,
    );
    expect(spacers).toEqual(['504px', `${(300 - 22) * 84}px`]);
  });

  it('returns to the top when the reset key changes', () => {
    const {rerenderWith} = table({items: items(300), resetKey: 'a'});
    const viewport = screen.getByRole('region', {name: 'Resource list'});
    viewport.scrollTop = 8400;
    fireEvent.scroll(viewport);
    rerenderWith({resetKey: 'b'});
    expect(viewport.scrollTop).toBe(0);
    expect(drawnRows()[0]).toBe('File 0.txt');
  });
});

describe('rows', () => {
  it('shows an unauthorised file without name, tags, time, size or star', () => {
    const denied = fileItem('x', 'secret.docx', {
      status: 'permission_denied',
      workspace_ids: ['w1'],
    });
    table({items: [denied]});
    const row = document.querySelector('.resource-row');
    expect(row.querySelector('.resource-title').textContent).toBe('Unauthorized file');
    expect(row.querySelector('.resource-location').textContent).toBe(
      'Authorize the location to access',
    );
    expect(row.querySelector('.resource-workspaces').textContent).toBe('');
    expect(row.querySelector('.date').textContent).toBe('—');
    expect(row.querySelector('.resource-size').textContent).toBe('');
    expect(within(row).queryByRole('button', {name: /Favorite/})).toBeNull();
    expect(row.querySelector('.resource-status').textContent).toBe(
      'Not authorized · reference retained',
    );
    expect(within(row).getByRole('checkbox').getAttribute('aria-label')).toBe(
      'Select Unauthorized file',
    );
  });

  it('shows two workspace names and "+1" for an item in three workspaces', () => {
    table({items: [fileItem('x', 'Plan.docx', {workspace_ids: ['w3', 'w1', 'w2']})]});
    const tags = document.querySelector('.resource-workspaces');
    expect([...tags.children].map((tag) => tag.textContent)).toEqual(['Client A', 'Reading', '+1']);
    expect(tags.title).toBe('Client A / Reading / Design');
  });

  it.each([
    ['an available file', fileItem('a', 'a.txt'), ['Favorite a.txt', 'Reveal original a.txt']],
    ['a missing file', fileItem('a', 'a.txt', {status: 'missing'}), ['Favorite a.txt', 'Relink']],
    [
      'a favourite link',
      webItem('w', 'Site', 'https://x.example', {favorite: true}),
      ['Unfavorite Site', 'Delete link Site', 'Edit link Site'],
    ],
    [
      'a workspace',
      {id: 'ws', kind: 'workspace', name: 'Client A', location: '', status: 'available'},
      ['Open Client A'],
    ],
    [
      'a file in a workspace (removing comes last)',
      fileItem('a', 'a.txt'),
      ['Favorite a.txt', 'Reveal original a.txt', 'Remove from this workspace a.txt'],
      {onRemove: vi.fn()},
    ],
    [
      'a link in a workspace (removing comes last)',
      webItem('w', 'Site', 'https://x.example'),
      ['Favorite Site', 'Delete link Site', 'Edit link Site', 'Remove from this workspace Site'],
      {onRemove: vi.fn()},
    ],
  ])('row actions of %s', (_, item, labels, extra = {}) => {
    table({items: [item], ...extra});
    const actions = document.querySelector('.row-actions');
    expect(
      [...actions.querySelectorAll('button')].map(
        (b) => b.getAttribute('aria-label') ?? b.textContent,
      ),
    ).toEqual(labels);
  });

  it('shows the folder, or the full location while a query is highlighted', () => {
    const item = fileItem('a', 'report.txt', {
      location: 'C:\\Work\\2024\\report.txt',
      match_field: 'path',
    });
    const {rerenderWith} = table({items: [item]});
    expect(document.querySelector('.resource-location').textContent).toBe('C:\\Work\\2024');
    rerenderWith({query: '2024'});
    expect(document.querySelector('.resource-location mark').textContent).toBe('2024');
    expect(document.querySelector('.resource-location').textContent).toBe(
      'C:\\Work\\2024\\report.txt',
    );
  });

  it('renders names from the library as text, never as markup', () => {
    const hostile = '<img src=x onerror="window.__pwned=1">Budget';
    table({
      items: [fileItem('h', hostile, {location: '/tmp/<b>bold</b>/x'})],
      workspaces: [{id: 'w1', name: '<script>x</script>', count: 1}],
    });
    expect(document.querySelector('img')).toBeNull();
    expect(document.querySelector('script')).toBeNull();
    expect(document.querySelector('.resource-title').textContent).toBe(hostile);
    expect(window.__pwned).toBeUndefined();
  });

  it('opens once on a double click and ignores held-down key repeats', () => {
    const {onOpen} = table();
    const name = document.querySelector('.resource-name');
    expect(name.title).toBe('Open original');
    fireEvent.click(name, {detail: 1});
    fireEvent.click(name, {detail: 2});
    expect(onOpen).toHaveBeenCalledTimes(1);
    const repeat = new KeyboardEvent('keydown', {
      key: 'Enter',
      repeat: true,
      bubbles: true,
      cancelable: true,
    });
    name.dispatchEvent(repeat);
    expect(repeat.defaultPrevented).toBe(true);
  });

  it.each([
    ['a selected row drags the whole selection', new Set(['r0', 'r2']), 'r2', ['r0', 'r2']],
    ['an unselected row drags itself', new Set(['r0', 'r2']), 'r1', ['r1']],
  ])('%s', (_, selected, id, dragged) => {
    const {onDragStart} = table({selected});
    const row = screen.getByText(`File ${id.slice(1)}.txt`).closest('.resource-row');
    fireEvent.pointerDown(row, {button: 0});
    expect(onDragStart.mock.calls[0][1]).toEqual(dragged);
  });

  it('opens the menu with the menu key or a right click, not while busy', () => {
    const {onContextMenu, rerenderWith} = table();
    const row = document.querySelector('.resource-row');
    fireEvent.keyDown(row, {key: 'F10', shiftKey: true});
    fireEvent.contextMenu(row);
    expect(onContextMenu).toHaveBeenCalledTimes(2);
    expect(onContextMenu.mock.calls[0][1].id).toBe('r0');
    rerenderWith({busy: true});
    fireEvent.contextMenu(document.querySelector('.resource-row'));
    expect(onContextMenu).toHaveBeenCalledTimes(2);
  });
});

describe('selection', () => {
  it('hides the selection bar while nothing is selected', () => {
    const {rerenderWith, onToggle} = table({
      selectionActions: <button type="button">Add to workspace</button>,
    });
    const bar = document.querySelector('.selection-bar');
    expect(bar.hidden).toBe(true);
    expect(bar.hasAttribute('inert')).toBe(true);
    fireEvent.click(screen.getByRole('checkbox', {name: 'Select File 1.txt'}));
    expect(onToggle).toHaveBeenCalledWith('r1');
    rerenderWith({selected: new Set(['r1'])});
    expect(bar.hidden).toBe(false);
    expect(document.querySelector('.resource-list-header').hasAttribute('data-selecting')).toBe(
      true,
    );
    expect(document.querySelector('.table-heading').getAttribute('aria-hidden')).toBe('true');
  });
});
