// Runs a measurement page in headless Chromium and prints what it writes into #result, over the
// DevTools protocol (the page measures with real time, so it cannot run under virtual time).
// Usage: node --experimental-websocket dev/search-bench.mjs URL [PORT]
import {spawn} from 'node:child_process';

const url = process.argv[2] ?? 'http://localhost:5198/dev/search-bench.html';
const port = Number(process.argv[3] ?? 9333);
const browser = spawn(
  'chromium',
  [
    '--headless=new',
    '--no-sandbox',
    '--disable-gpu',
    '--window-size=1280,840',
    '--disable-renderer-backgrounding',
    '--disable-background-timer-throttling',
    '--disable-backgrounding-occluded-windows',
    `--remote-debugging-port=${port}`,
    '--user-data-dir=/tmp/ferncrest-search-bench-profile',
    'about:blank',
  ],
  {stdio: 'ignore'},
);

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function pageSocket() {
  for (let attempt = 0; attempt < 100; attempt += 1) {
    try {
      const targets = await (await fetch(`http://127.0.0.1:${port}/json`)).json();
      const page = targets.find((target) => target.type === 'page');
      if (page) {
        return page.webSocketDebuggerUrl;
      }
    } catch {
      // Not listening yet.
    }
    await sleep(100);
  }
  throw new Error('Chromium did not start');
}

function client(socket) {
  let next = 1;
  const waiting = new Map();
  socket.onmessage = (message) => {
    const data = JSON.parse(message.data);
    waiting.get(data.id)?.(data.result);
    waiting.delete(data.id);
  };
  return (method, params = {}) =>
    new Promise((resolve) => {
      const id = next++;
      waiting.set(id, resolve);
      socket.send(JSON.stringify({id, method, params}));
    });
}

try {
  const socket = new WebSocket(await pageSocket());
  await new Promise((resolve) => {
    socket.onopen = resolve;
  });
  const send = client(socket);
  await send('Page.navigate', {url});
  let text = 'running';
  for (let turn = 0; turn < 600 && text === 'running'; turn += 1) {
    await sleep(100);
    const answer = await send('Runtime.evaluate', {
      expression: "document.getElementById('result')?.textContent ?? 'running'",
    });
    text = answer?.result?.value ?? 'running';
  }
  console.log(text);
  socket.close();
} finally {
  browser.kill();
}
