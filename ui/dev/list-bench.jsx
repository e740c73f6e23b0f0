// Measures the resource list in a real browser with a production build: the first render of a
// list of 1,000,000 loaded items, a re-render, the render and layout work of a three-row move of
// the drawn window (what a scroll step costs; it must fit in a 16.7 ms frame), and appending a
// page. Built by dev/bench.config.js; results go into #result as JSON.
import {flushSync} from 'react-dom';
import {createRoot} from 'react-dom/client';
import '../src/styles.css';
import {appendPage} from '../src/client/catalogState.js';
import {textChooser} from '../src/i18n.js';
import {ResourceTable} from '../src/resources/ResourceTable.jsx';

const COUNT = Number(new URLSearchParams(window.location.search).get('items') ?? 1000000);
const STEPS = 300;
const NOW = Date.now();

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

function percentile(values, share) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * share))];
}

function summary(values) {
  const mean = values.reduce((sum, value) => sum + value, 0) / values.length;
  return {
    mean: +mean.toFixed(3),
    p95: +percentile(values, 0.95).toFixed(3),
    max: +Math.max(...values).toFixed(3),
  };
}

// Runs while the page loads (no awaits), so the page is loaded only once the result is written.
function measure() {
  const items = Array.from({length: COUNT}, (_, index) => item(index));
  const noop = () => {};
  const props = {
    t: textChooser('zh'),
    lang: 'zh',
    items,
    resetKey: 'measure',
    selected: new Set(),
    busy: false,
    workspaces: [],
    onToggle: noop,
    onOpen: noop,
    onFavorite: noop,
    onReveal: noop,
    onRelink: noop,
    onEdit: noop,
    onDeleteWeb: noop,
  };
  const root = createRoot(document.getElementById('root'));
  const start = performance.now();
  flushSync(() => root.render(<ResourceTable {...props} />));
  const firstRender = performance.now() - start;
  const secondStart = performance.now();
  flushSync(() => root.render(<ResourceTable {...props} lang="en" />));
  const secondRender = performance.now() - secondStart;
  const rows = document.querySelectorAll('.resource-row').length;

  // A scroll step of three rows changes the 16 drawn rows as a list shifted by three items does:
  // three rows leave, three are drawn, thirteen stay.
  const shifted = items.slice(3);
  const stepWork = [];
  for (let step = 1; step <= STEPS; step += 1) {
    const before = performance.now();
    flushSync(() => root.render(<ResourceTable {...props} items={step % 2 ? shifted : items} />));
    void document.querySelector('.resource-row').getBoundingClientRect();
    stepWork.push(performance.now() - before);
  }
  const lastRow = document.querySelector('.resource-row .resource-title').textContent;
  // Appending: the first append to a list reads its ids once; later ones only the new page.
  const coldStart = performance.now();
  const once = appendPage({items, has_more: true}, {items: [item(COUNT)], has_more: true});
  const cold = performance.now() - coldStart;
  const warmStart = performance.now();
  appendPage(once, {
    items: Array.from({length: 100}, (_, index) => item(COUNT + 1 + index)),
    has_more: true,
  });
  const warm = performance.now() - warmStart;
  document.getElementById('result').textContent = JSON.stringify({
    items: COUNT,
    rowsDrawn: rows,
    rowsDrawnAfterScroll: document.querySelectorAll('.resource-row').length,
    firstRenderMs: +firstRender.toFixed(2),
    rerenderMs: +secondRender.toFixed(2),
    scrollStepMs: summary(stepWork),
    firstRowAfterSteps: lastRow,
    firstAppendMs: +cold.toFixed(2),
    laterAppendMs: +warm.toFixed(2),
  });
}

measure();
