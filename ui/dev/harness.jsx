// Development harness: the App over a fake bridge with sample data, steered by the page's query
// (?scenario=sample|empty|scanning|big|preview &view=… &lang=en &workspace=w1 &form=web|workspace|
// delete|link|rename &select=2 &menu=1). Served by the Vite dev server only; never built into the
// application.
import {StrictMode} from 'react';
import {createRoot} from 'react-dom/client';
import App from '../src/App.jsx';
import '../src/styles.css';
import {installFakeBridge} from '../src/testing/fakeBridge.js';
import {SCENARIOS} from './sampleData.js';

const query = new URLSearchParams(window.location.search);
const scenario = query.get('scenario') ?? 'sample';

if (scenario !== 'preview') {
  const library = SCENARIOS[scenario]();
  const bridge = installFakeBridge({
    ...library.handlers,
    fetch_web_metadata: ({url}) => new Promise((resolve) => {
      setTimeout(() => resolve({title: 'Example Domain', final_url: url}), 400);
    }),
  });
  library.attach(bridge);
  window.__harness = {library, bridge};
}

const settle = (ms = 120) => new Promise((resolve) => setTimeout(resolve, ms));
const click = (selector) => document.querySelector(selector)?.click();

async function steer() {
  await settle(600);
  if (query.get('lang') === 'en') {
    click('.language-button');
  }
  const workspace = query.get('workspace');
  if (workspace) {
    for (let attempt = 0; attempt < 20 && !document.querySelector('.workspace-links [data-workspace-id]'); attempt += 1) {
      await settle();
    }
    click(`.workspace-links [data-workspace-id="${workspace}"]`);
    await settle(600);
  }
  const selected = Number(query.get('select') ?? 0);
  [...document.querySelectorAll('.resource-copy input[type="checkbox"]')].slice(0, selected)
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
    row?.dispatchEvent(new MouseEvent('contextmenu', {bubbles: true, cancelable: true,
      clientX: box.left + 260, clientY: box.top + 40}));
  }
  const type = query.get('type');
  if (type) {
    const input = document.querySelector('dialog input[type="text"]');
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
    setter.call(input, type);
    input.dispatchEvent(new Event('input', {bubbles: true}));
  }
  await settle(900);
  document.documentElement.dataset.ready = 'yes';
  document.documentElement.dataset.focus = document.activeElement?.textContent?.slice(0, 40) ?? '';
}

createRoot(document.getElementById('root')).render(
  <StrictMode>
    <App initialView={query.get('view') ?? 'home'} />
  </StrictMode>,
);
steer();
