// Development harness: the App over a fake bridge with sample data, steered by the page's query.
//   scenario=sample|empty|scanning|big|preview  view=…  lang=en  workspace=w1
//   form=web|workspace|delete|link|rename  select=2  menu=1
//   update=<phase> (the sample's update status)  install=1 (start the installation)
//   quick=<text> (type into the quick search)  quickadd=1 (its add mode, in a workspace)
//   search=<text> (type into the full search)  filters=1 (dates and a path prefix)
//   day=today (the timeline's today)  tracking=ask (open the consent question)
//   scroll=<selector> (scroll that element to the top)
//   drag=1 (files dragged over a workspace)  dropping=1 (dropped files being checked)
//   summary=1 (an import summary)  notefail=1 (a note that cannot be saved)
//   exitfail=1|away (closing the window while a note cannot be saved; away: from favorites)
// Served by the Vite dev server only; never built into the application.
import {StrictMode} from 'react';
import {createRoot} from 'react-dom/client';
import App from '../src/App.jsx';
import '../src/styles.css';
import {renewPageClient} from '../src/client/commands.js';
import {installFakeBridge} from '../src/testing/fakeBridge.js';
import {SCENARIOS} from './sampleData.js';

const query = new URLSearchParams(window.location.search);
const scenario = query.get('scenario') ?? 'sample';
let harness = null;

if (scenario !== 'preview') {
  const library = SCENARIOS[scenario](query.get('update') ?? undefined);
  const saveFails = query.get('notefail') || query.get('exitfail');
  const bridge = installFakeBridge({
    ...library.handlers,
    fetch_web_metadata: ({url}) =>
      new Promise((resolve) => {
        setTimeout(() => resolve({title: 'Example Domain', final_url: url}), 400);
      }),
    write_note: saveFails
      ? () => {
          throw {
            code: 'storage_full',
            message: '本地数据操作失败，请重试或检查备份',
            message_en: 'The local data operation failed. Try again or check your backup.',
          };
        }
      : library.handlers.write_note,
  });
  library.attach(bridge);
  renewPageClient();
  harness = {library, bridge};
  window.__harness = harness;
}

const settle = (ms = 120) => new Promise((resolve) => setTimeout(resolve, ms));
const click = (selector) => document.querySelector(selector)?.click();

function type(input, text) {
  const setter = Object.getOwnPropertyDescriptor(
    input instanceof HTMLTextAreaElement
      ? HTMLTextAreaElement.prototype
      : HTMLInputElement.prototype,
    'value',
  ).set;
  setter.call(input, text);
  input.dispatchEvent(new Event('input', {bubbles: true}));
}

function centre(selector) {
  const box = document.querySelector(selector).getBoundingClientRect();
  return [box.left + box.width / 2, box.top + box.height / 2];
}

async function steerDrops() {
  const {drops} = harness.library;
  if (query.get('drag')) {
    drops.dragOver(...centre('.workspace-links [data-workspace-id="w3"]'), 3);
  }
  if (query.get('dropping')) {
    drops.drop(['/home/lin/Desktop/brief.pdf'], ...centre('main'), {ready: false});
  }
  if (query.get('summary')) {
    drops.drop(
      [
        '/home/lin/Documents/Reports/Quarterly report Q2.xlsx',
        '/home/lin/Documents/新建文档.docx',
        '/home/lin/Desktop/<b>not-html</b>.txt',
        '/home/lin/Desktop/Screenshots/',
      ],
      ...centre('main'),
    );
  }
}

async function steer() {
  await settle(600);
  if (query.get('lang') === 'en') {
    click('.language-button');
  }
  const workspace = query.get('workspace');
  if (workspace) {
    for (
      let attempt = 0;
      attempt < 20 && !document.querySelector('.workspace-links [data-workspace-id]');
      attempt += 1
    ) {
      await settle();
    }
    click(`.workspace-links [data-workspace-id="${workspace}"]`);
    await settle(600);
  }
  const selected = Number(query.get('select') ?? 0);
  [...document.querySelectorAll('.resource-copy input[type="checkbox"]')]
    .slice(0, selected)
    .forEach((box) => box.click());
  const form = query.get('form');
  if (form === 'web') {
    click('.page-title-actions .button');
  } else if (form === 'workspace') {
    click('.page-title-actions .button:last-child');
  } else if (form === 'delete') {
    click('.workspace-toolbar .subtle-danger');
  } else if (form === 'rename') {
    click('.workspace-toolbar .toolbar-actions .button');
  } else if (form === 'link') {
    click('.selection-bar .button');
  }
  await settle();
  if (query.get('menu')) {
    const row = document.querySelector('.resource-row');
    const box = row?.getBoundingClientRect();
    row?.dispatchEvent(
      new MouseEvent('contextmenu', {
        bubbles: true,
        cancelable: true,
        clientX: box.left + 260,
        clientY: box.top + 40,
      }),
    );
  }
  const typed = query.get('type');
  if (typed) {
    type(document.querySelector('dialog input[type="text"]'), typed);
  }
  if (query.get('search') !== null) {
    type(document.querySelector('.full-search-query input'), query.get('search'));
    await settle(300);
  }
  if (query.get('filters')) {
    const [from, to] = document.querySelectorAll('.date-field input');
    const today = new Date();
    const key = (date) => date.toISOString().slice(0, 10);
    type(from, key(new Date(today.getFullYear(), today.getMonth() - 2, 2)));
    type(to, key(today));
    type(document.querySelector('.path-filter input'), '/home/lin/Documents/');
    await settle(300);
  }
  if (query.get('quickadd')) {
    click('.workspace-toolbar .button.primary');
    await settle();
  }
  if (query.get('quick') !== null) {
    const field = document.querySelector('.search-field input');
    field.focus();
    type(field, query.get('quick'));
    await settle(400);
    field.dispatchEvent(new KeyboardEvent('keydown', {key: 'ArrowDown', bubbles: true}));
  }
  if (query.get('day') === 'today') {
    click('.timeline-range-buttons .button:last-child');
    await settle(400);
  }
  if (query.get('tracking') === 'ask') {
    click('.tracking-card:nth-of-type(2) .button');
  }
  if (query.get('notefail')) {
    type(
      document.querySelector('.scratch-note textarea'),
      '周五前把合作方案第三版发给客户 A。还要确认报价。',
    );
    await settle(900);
  }
  if (query.get('exitfail')) {
    type(
      document.querySelector('.scratch-note textarea'),
      '周五前把合作方案第三版发给客户 A。还要确认报价。',
    );
    if (query.get('exitfail') === 'away') {
      click('.sidebar nav .nav-item:nth-child(4)');
      await settle(300);
    }
    harness.bridge.requestClose();
    await settle(300);
  }
  if (query.get('install')) {
    harness.bridge.handlers.install_update = () => new Promise(() => {});
    click('.update-ready .button.primary');
    await settle();
  }
  if (harness) {
    await steerDrops();
  }
  await settle(600);
  const scroll = query.get('scroll');
  if (scroll) {
    // Headless screenshots of a scrolled document come out blank, so the main column scrolls
    // inside a box of the window's height instead.
    const column = document.querySelector('.main-shell');
    Object.assign(column.style, {
      display: 'block',
      height: '100vh',
      minHeight: '0',
      overflowY: 'auto',
    });
    const target = document.querySelector(scroll);
    if (target) {
      column.scrollTop +=
        target.getBoundingClientRect().top - document.querySelector('.topbar').offsetHeight - 16;
    }
  }
  await settle(300);
  document.documentElement.dataset.ready = 'yes';
  document.documentElement.dataset.focus = document.activeElement?.textContent?.slice(0, 40) ?? '';
}

createRoot(document.getElementById('root')).render(
  <StrictMode>
    <App initialView={query.get('view') ?? 'home'} />
  </StrictMode>,
);
steer();
