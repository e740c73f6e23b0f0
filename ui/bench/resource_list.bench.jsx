// Render cost of the resource list over a fake source of 1,000,000 loaded items: the first
// render, one scroll step, and appending a page to the loaded items. The list is virtual, so a
// render draws 16 rows whatever the number of items. Run with `npm run bench`.
import {act, fireEvent, render} from '@testing-library/react';
import {bench, describe} from 'vitest';
import {appendPage} from '../src/client/catalogState.js';
import {textChooser} from '../src/i18n.js';
import {ResourceTable} from '../src/resources/ResourceTable.jsx';

const COUNT = Number(process.env.BENCH_ITEMS ?? 1000000);
const NOW = Date.UTC(2024, 4, 15);

function item(index) {
  return {
    id: `v-${index}`,
    kind: index % 10 === 0 ? 'web' : 'file',
    name: `记录 ${index}.docx`,
    location: `/home/user/Archive/${index % 997}/记录 ${index}.docx`,
    status: 'available',
    modified_at: NOW - index * 60000,
    size: 1024 + index,
    favorite: index % 7 === 0,
    workspace_ids: [],
  };
}

const items = Array.from({length: COUNT}, (_, index) => item(index));
const noop = () => {};
const props = {
  t: textChooser('zh'), lang: 'zh', items, selected: new Set(), busy: false, workspaces: [],
  onToggle: noop, onOpen: noop, onFavorite: noop, onReveal: noop, onRelink: noop, onEdit: noop,
  onDeleteWeb: noop,
};

describe('resource list of 1,000,000 items', () => {
  bench('first render (virtual: 16 rows drawn)', () => {
    const view = render(<ResourceTable {...props} />);
    if (document.querySelectorAll('.resource-row').length !== 16) {
      throw new Error('the list is not virtual');
    }
    view.unmount();
  }, {iterations: 5, time: 0});

  let view = null;
  let offset = 0;
  bench('one scroll step of 3 rows', () => {
    view ??= render(<ResourceTable {...props} />);
    const viewport = view.container.querySelector('.resource-viewport');
    offset = (offset + 252) % (COUNT * 84);
    viewport.scrollTop = offset;
    act(() => {
      fireEvent.scroll(viewport);
    });
  }, {iterations: 30, time: 0});

  const shown = {items, has_more: true};
  const next = {items: Array.from({length: 100}, (_, index) => item(COUNT + index)), has_more: true};
  bench('appending a page of 100 to the loaded items', () => {
    appendPage(shown, next);
  }, {iterations: 5, time: 0});
});
