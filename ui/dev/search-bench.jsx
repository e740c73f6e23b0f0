// Measures search-as-you-type in a real browser with a production build: the App over the fake
// bridge with a library of 1,000,000 files whose searches answer after a random 5-120 ms (so
// answers overtake each other), typed into the quick search and then into the full search. For
// every answer the App accepts, the time from the back end's answer to the frame that shows it;
// and whether the results shown ever went back to an older request. Built by
// dev/bench.config.js and run by dev/search-bench.mjs; results go into #result as JSON.
import {createRoot} from 'react-dom/client';
import App from '../src/App.jsx';
import '../src/styles.css';
import {renewPageClient} from '../src/client/commands.js';
import {installFakeBridge} from '../src/testing/fakeBridge.js';
import {createSearchService} from '../src/testing/fakeSearch.js';
import {createSampleLibrary} from '../src/testing/sampleLibrary.js';

const FILES = Number(new URLSearchParams(window.location.search).get('files') ?? 1000000);
const QUICK_KEYS = [
  ['记', 40],
  ['记录', 40],
  ['记录 1', 40],
  ['记录 12', 150],
  ['记录 123', 200],
  ['记录 1234', 60],
  ['记录 12345', 300],
  ['记录 9', 30],
  ['记录 98', 300],
  ['记录 987', 300],
  ['记录 9876', 400],
];
const FULL_KEYS = [
  ['记录 5', 40],
  ['记录 55', 200],
  ['记录 555', 60],
  ['记录 5555', 300],
  ['记录 7', 300],
  ['记录 77', 400],
];

// A small seeded generator, so that every run sees the same delays.
let seed = 12345;
function random() {
  seed = (seed * 1103515245 + 12345) % 2147483648;
  return seed / 2147483648;
}

const library = createSampleLibrary({
  virtualCount: FILES,
  roots: [
    {
      id: 'root1',
      path: '/home/user/Archive',
      active: true,
      paused: false,
      location_status: 'available',
      scan_state: 'completed',
      scanned: FILES,
      failures: 0,
      exclusions: [],
    },
  ],
});
const NOW = Date.now();

function file(number) {
  return {
    id: `v-${number}`,
    kind: 'file',
    name: `记录 ${number}.txt`,
    location: `/home/user/Archive/${Math.floor(number / 1000)}/记录 ${number}.txt`,
    status: 'available',
    modified_at: NOW - number * 60000,
    size: 1024 + number,
    favorite: false,
    workspace_ids: [],
  };
}

// The files "记录 N.txt" (N = 1 … FILES) whose number begins with the typed digits, in the
// order of N, found without reading the whole library, so that the page's own work is measured.
function* filesFor(needle) {
  const digits = /^记录 (\d+)$/.exec(needle)?.[1];
  if (!digits || digits.startsWith('0')) {
    return;
  }
  for (let width = 0; ; width += 1) {
    const first = Number(digits) * 10 ** width;
    if (first > FILES) {
      return;
    }
    const last = Math.min(FILES, first + 10 ** width - 1);
    for (let number = first; number <= last; number += 1) {
      yield file(number);
    }
  }
}

const search = createSearchService({
  triple: library.triple,
  source: filesFor,
  virtual: true,
  delay: () => 5 + Math.floor(random() * 115),
});
const answers = new Map();

function recorded(command, lane) {
  return async (args) => {
    const answer = await search.handlers[command](args);
    const request = lane === 'quick' ? args.request : args.request.request;
    answers.set(answer.request_id, {
      lane,
      query: request.query,
      first: answer.page.items[0]?.name ?? null,
      at: performance.now(),
      committedAt: null,
      shownAt: null,
    });
    return answer;
  };
}

const bridge = installFakeBridge({
  ...library.handlers,
  ...search.handlers,
  search: recorded('search', 'quick'),
  search_page: recorded('search_page', 'page'),
});
library.attach(bridge);
renewPageClient();

const shownOrder = {quick: [], page: []};

// What the window shows now: the first result of each lane.
function shownFirst(lane) {
  const selector =
    lane === 'quick' ? '#search-results .search-result-name' : '.resource-row .resource-title';
  return document.querySelector(selector)?.textContent ?? null;
}

// `stage` "committedAt": the DOM holds the answer; "shownAt": the next frame after that.
function noteShown(stage) {
  const now = performance.now();
  for (const lane of ['quick', 'page']) {
    const first = shownFirst(lane);
    // The newest answer of the lane whose first result is on screen is the one shown.
    let shown = null;
    for (const [id, answer] of answers) {
      if (answer.lane === lane && answer.first === first && answer.at <= now) {
        shown = shown === null || id > shown ? id : shown;
      }
    }
    if (shown !== null) {
      const answer = answers.get(shown);
      if (answer[stage] === null) {
        answer[stage] = now;
        if (stage === 'shownAt') {
          shownOrder[lane].push(shown);
        }
      }
    }
  }
}

new MutationObserver(() => {
  noteShown('committedAt');
  requestAnimationFrame(() => noteShown('shownAt'));
}).observe(document.getElementById('root'), {subtree: true, childList: true, characterData: true});

// The main thread's long tasks (over 50 ms) while the measurement runs.
const longTasks = [];
new PerformanceObserver((list) => {
  for (const entry of list.getEntries()) {
    longTasks.push([+entry.startTime.toFixed(0), +entry.duration.toFixed(0)]);
  }
}).observe({type: 'longtask', buffered: true});

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const typingMs = [];
function type(input, text) {
  const start = performance.now();
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
  setter.call(input, text);
  input.dispatchEvent(new Event('input', {bubbles: true}));
  typingMs.push(+(performance.now() - start).toFixed(1));
}

async function until(check) {
  for (let turn = 0; turn < 400 && !check(); turn += 1) {
    await sleep(25);
  }
}

function summary(lane, lastQuery) {
  const entries = [...answers.values()].filter((answer) => answer.lane === lane);
  const latencies = entries
    .filter((answer) => answer.shownAt !== null)
    .map((answer) => answer.shownAt - answer.at)
    .sort((a, b) => a - b);
  const commits = entries
    .filter((answer) => answer.committedAt !== null)
    .map((answer) => answer.committedAt - answer.at);
  const order = shownOrder[lane];
  const last = [...answers].filter(([, answer]) => answer.lane === lane).at(-1);
  return {
    answers: entries.length,
    shown: latencies.length,
    dropped: entries.length - latencies.length,
    answerToFrameMs:
      latencies.length === 0
        ? null
        : {
            mean: +(latencies.reduce((sum, value) => sum + value, 0) / latencies.length).toFixed(2),
            p95: +latencies[
              Math.min(latencies.length - 1, Math.floor(latencies.length * 0.95))
            ].toFixed(2),
            max: +latencies.at(-1).toFixed(2),
          },
    answerToDomMaxMs: commits.length === 0 ? null : +Math.max(...commits).toFixed(2),
    shownInOrder: order.every((id, index) => index === 0 || id > order[index - 1]),
    lastShownIsLastQuery: Boolean(last) && last[1].query === lastQuery && last[1].shownAt !== null,
    each: entries.map((answer) => [
      answer.query,
      +answer.at.toFixed(0),
      answer.committedAt === null ? null : +(answer.committedAt - answer.at).toFixed(1),
      answer.shownAt === null ? null : +(answer.shownAt - answer.at).toFixed(1),
    ]),
  };
}

async function measure() {
  await until(() => document.querySelector('.resource-row'));
  const quickField = document.querySelector('.search-field input');
  quickField.focus();
  for (const [text, pause] of QUICK_KEYS) {
    type(quickField, text);
    await sleep(pause);
  }
  await sleep(600);
  document.querySelector('.search-all-results').click();
  await until(() => document.querySelector('.full-search-query input'));
  await sleep(600);
  const fullField = document.querySelector('.full-search-query input');
  for (const [text, pause] of FULL_KEYS) {
    type(fullField, text);
    await sleep(pause);
  }
  await sleep(800);
  document.getElementById('result').textContent = JSON.stringify({
    files: FILES,
    quick: summary('quick', QUICK_KEYS.at(-1)[0]),
    full: summary('page', FULL_KEYS.at(-1)[0]),
    typingMs,
    longTasks,
  });
}

createRoot(document.getElementById('root')).render(<App />);
measure();
