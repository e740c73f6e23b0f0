// End-to-end test of the real binary under Xvfb, driven through WebKitWebDriver. Run by
// scripts/test.d/30-e2e.sh inside xvfb-run with:
//   FERNCREST_BIN          the end-to-end test executable (the application with its test hooks)
//   FERNCREST_E2E_OUT      folder for the screenshots and the application's log
//   FERNCREST_E2E_EXPECT   the initial window size for this screen, e.g. "1280x840"
//   FERNCREST_E2E_SCREEN   the Xvfb screen size, e.g. "1920x1080"
import {execFileSync, spawn} from 'node:child_process';
import {once} from 'node:events';
import {mkdirSync, mkdtempSync, openSync, readFileSync, rmSync, writeFileSync} from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import {after, before, describe, it} from 'node:test';
import assert from 'node:assert/strict';
import {Capabilities, WebDriver} from 'selenium-webdriver';
import {Executor, HttpClient} from 'selenium-webdriver/http/index.js';

const binary = process.env.FERNCREST_BIN;
const out = process.env.FERNCREST_E2E_OUT;
const [expectWidth, expectHeight] = (process.env.FERNCREST_E2E_EXPECT ?? '1280x840').split('x').map(Number);
const [screenWidth, screenHeight] = (process.env.FERNCREST_E2E_SCREEN ?? '1920x1080').split('x').map(Number);
const APP_PAGE = 'ferncrest://localhost/index.html';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function freePort() {
  const server = net.createServer();
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  const {port} = server.address();
  server.close();
  return port;
}

// True once something accepts connections on the loopback port.
function accepting(port) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1');
    socket.once('connect', () => { socket.destroy(); resolve(true); });
    socket.once('error', () => resolve(false));
  });
}

async function waitFor(predicate, what, timeoutMs = 10000) {
  const end = Date.now() + timeoutMs;
  while (Date.now() < end) {
    if (await predicate()) {
      return;
    }
    await sleep(100);
  }
  throw new Error(`timed out waiting for ${what}`);
}

// Runs `body` in the page as an async function; its value (or thrown value) comes back as
// {ok} or {err}.
async function inPage(driver, body, ...args) {
  return driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     (async (...args) => { ${body} })(...Array.prototype.slice.call(arguments, 0, -1))
       .then((ok) => done({ok}), (err) => done({err: err instanceof Error ? String(err) : err}));`,
    ...args,
  );
}

const invoke = (driver, cmd, args = {}) =>
  inPage(driver, 'return await window.__FERNCREST__.invoke(args[0], args[1]);', cmd, args);

let driver;
let driverProcess;
let foreign;
let foreignOrigin;
let logFile;
let dataHome;

const appLog = () => readFileSync(logFile, 'utf8');
const routed = () => appLog().split('\n').filter((line) => line.startsWith('e2e-routed ')).map((line) => line.slice(11));
const appPid = () => Number(/e2e-pid (\d+)/.exec(appLog())?.[1]);

before(async () => {
  assert.ok(binary, 'FERNCREST_BIN is set');
  mkdirSync(out, {recursive: true});
  logFile = path.join(out, 'application.log');
  dataHome = mkdtempSync(path.join(os.tmpdir(), 'ferncrest-e2e-'));

  foreign = http.createServer((request, response) => {
    response.writeHead(200, {'Content-Type': 'text/html'});
    response.end('<!doctype html><title>foreign</title><p>not the application</p>');
  });
  foreign.listen(0, '127.0.0.1');
  await once(foreign, 'listening');
  foreignOrigin = `http://127.0.0.1:${foreign.address().port}`;

  const port = await freePort();
  const log = openSync(logFile, 'w');
  driverProcess = spawn('WebKitWebDriver', [`--port=${port}`], {
    stdio: ['ignore', log, log],
    env: {...process.env, XDG_DATA_HOME: dataHome, FERNCREST_E2E_FOREIGN_ORIGIN: foreignOrigin},
  });
  await waitFor(() => accepting(port), 'WebKitWebDriver listening', 30000);
  const executor = new Executor(new HttpClient(`http://127.0.0.1:${port}`));
  driver = await WebDriver.createSession(
    executor,
    new Capabilities({'webkitgtk:browserOptions': {binary, args: ['--automation']}}),
  );
  await waitFor(async () => (await driver.getCurrentUrl()) === APP_PAGE, 'the start page');
  await waitFor(async () => (await driver.executeScript('return !!document.querySelector("#root main")')), 'the interface');
});

after(async () => {
  try {
    await driver?.quit();
  } catch {
    // the window may be gone already
  }
  driverProcess?.kill();
  foreign?.close();
  rmSync(dataHome, {recursive: true, force: true});
});

describe('the real window', () => {
  it('loads the page from the embedded files', async () => {
    assert.equal(await driver.getCurrentUrl(), APP_PAGE);
    assert.equal(await driver.getTitle(), 'FernCrest · 个人工作台');
    const page = await driver.executeScript(`return {
      scripts: [...document.scripts].map((s) => s.src),
      styles: [...document.querySelectorAll('link[rel=stylesheet]')].map((l) => l.href),
      inShell: !!window.__FERNCREST__,
      text: document.querySelector('#root').textContent,
    }`);
    assert.ok(page.scripts.length > 0 && page.scripts.every((src) => src.startsWith('ferncrest://localhost/assets/')), page.scripts.join());
    assert.ok(page.styles.every((href) => href.startsWith('ferncrest://localhost/assets/')));
    assert.equal(page.inShell, true);
    assert.match(page.text, /FernCrest/);
  });

  it('has the specified title and initial size', async () => {
    const rect = await driver.manage().window().getRect();
    assert.equal(rect.width, expectWidth);
    assert.equal(rect.height, expectHeight);
    const tree = execFileSync('xwininfo', ['-root', '-tree'], {encoding: 'utf8'});
    const line = tree.split('\n').find((l) => l.includes('"FernCrest"'));
    assert.ok(line, 'an X window titled "FernCrest"');
    assert.match(line, new RegExp(`${expectWidth}x${expectHeight}\\+`));
    // Centred on the screen (Xvfb has no panels: the work area is the whole screen).
    assert.equal(rect.x, (screenWidth - expectWidth) / 2);
    assert.equal(rect.y, (screenHeight - expectHeight) / 2);
  });

  it('cannot be made smaller than 900 x 640', async () => {
    const before = await driver.manage().window().getRect();
    await driver.manage().window().setRect({width: 500, height: 400});
    await sleep(300);
    const shrunk = await driver.manage().window().getRect();
    assert.deepEqual([shrunk.width, shrunk.height], [900, 640]);
    await driver.manage().window().setRect({width: before.width, height: before.height});
  });

  it('answers a command call from the page', async () => {
    const answer = await invoke(driver, 'overview', {extra: 1});
    assert.ok(answer.ok, JSON.stringify(answer));
    assert.deepEqual(Object.keys(answer.ok).sort(), ['activities', 'file_grants', 'permission_version', 'revision', 'roots', 'session', 'sqlite_version', 'workspaces']);
    assert.ok(routed().includes('overview'));
  });

  it('refuses names that are not on the access list before the router sees them', async () => {
    const before = routed().length;
    for (const name of ['search-page', 'Search_page', 'search_page ', 'dialog:open', 'opener:open_path', 'window:set_title', 'updater:install']) {
      assert.deepEqual(await invoke(driver, name), {err: `command ${name} not allowed`}, name);
    }
    assert.deepEqual(await invoke(driver, 'search_page', {}), {err: 'invalid args `request` for command `search_page`: command search_page missing required key request'});
    await waitFor(() => routed().length > before, 'the admitted call in the log');
    assert.deepEqual(routed().slice(before), ['search_page']);
  });

  it('delivers an event emitted from a worker thread, in order with the reply', async () => {
    const order = await inPage(driver, `
      const seen = [];
      const stop = await window.__FERNCREST__.listen('catalog-changed', () => seen.push('catalog-changed'));
      const answer = await window.__FERNCREST__.invoke('set_document_tracking', {rootId: 'no-such-root', enabled: false});
      seen.push('reply ' + JSON.stringify(answer));
      await stop();
      return seen;`);
    assert.deepEqual(order, {ok: ['catalog-changed', 'reply null']});
  });

  it('saves a note and reads it back', async () => {
    const notes = await invoke(driver, 'notes');
    const request = {scope: notes.ok.scope, id: '3b0f5b8e-7d2c-4f4a-9c1e-2a6d8e9f0a1b', text: '端到端 note', pinned: true, expected_version: 0, deleted: false};
    const order = await inPage(driver, `
      const seen = [];
      const stop = await window.__FERNCREST__.listen('notes-changed', () => seen.push('notes-changed'));
      const saved = await window.__FERNCREST__.invoke('write_note', {request: args[0]});
      seen.push('answer ' + saved.text);
      await stop();
      return seen;`, request);
    assert.deepEqual(order, {ok: ['notes-changed', 'answer 端到端 note']});
    const read = await invoke(driver, 'notes');
    assert.deepEqual(read.ok.items.map((n) => [n.text, n.pinned]), [['端到端 note', true]]);
  });

  it('runs a quick search by a two-character Chinese query in a search session', async () => {
    const session = (await invoke(driver, 'begin_search_session')).ok;
    const request = {request_id: 1, query: '报告', workspace_id: null, kind: 'all'};
    const answer = await invoke(driver, 'search', {request, session});
    assert.equal(answer.ok.request_id, 1, JSON.stringify(answer));
    assert.ok(Array.isArray(answer.ok.page.items));
    assert.deepEqual(await invoke(driver, 'search', {request, session}), {err: {code: 'search_cancelled', message: '搜索已取消', message_en: 'Search cancelled.'}});
  });

  it('answers a rescan at once and reports the pass with an event', async () => {
    const seen = await inPage(driver, `
      const seen = [];
      const stops = await Promise.all(['scan-progress', 'catalog-changed'].map((name) =>
        window.__FERNCREST__.listen(name, () => seen.push(name))));
      seen.push('answer ' + JSON.stringify(await window.__FERNCREST__.invoke('rescan', {})));
      for (let i = 0; i < 50 && seen.length < 2; ++i) await new Promise((r) => setTimeout(r, 100));
      for (const stop of stops) await stop();
      return seen;`);
    // The worker starts before the answer is sent, so its event may come first.
    assert.deepEqual(seen.ok.slice(0, 2).sort(), ['answer null', 'scan-progress']);
  });

  it('keeps the page from files, other pages and inline script', async () => {
    const checks = await inPage(driver, `
      const result = {};
      try { await fetch('file:///etc/passwd'); result.file = 'read'; } catch { result.file = 'refused'; }
      try { const r = await fetch('ferncrest://localhost/../../etc/passwd'); result.traversal = r.ok ? 'read' : 'refused'; }
      catch { result.traversal = 'refused'; }
      const script = document.createElement('script');
      script.textContent = 'window.__inlineRan = true;';
      document.body.appendChild(script);
      result.inline = window.__inlineRan === true ? 'ran' : 'blocked';
      result.popup = window.open('${'about:blank'}') === null ? 'refused' : 'opened';
      const frame = document.createElement('iframe');
      frame.src = '${'http://127.0.0.1:9/'}';
      document.body.appendChild(frame);
      await new Promise((r) => setTimeout(r, 300));
      let framed = 'blocked';
      try { framed = frame.contentWindow.location.href.startsWith('http') ? 'loaded' : 'blocked'; } catch { framed = 'blocked'; }
      result.frame = framed;
      frame.remove();
      return result;`);
    assert.deepEqual(checks, {ok: {file: 'refused', traversal: 'refused', inline: 'blocked', popup: 'refused', frame: 'blocked'}});
    const port = await freePort();
    await driver.executeScript(`location.href = 'http://127.0.0.1:${port}/elsewhere';`);
    await sleep(700);
    assert.equal(await driver.getCurrentUrl(), APP_PAGE, 'navigation stays on the own origin');
  });

  it('refuses every call from a page that is not the application\'s own', async () => {
    const before = routed().length;
    await driver.get(`${foreignOrigin}/foreign.html`);
    assert.equal(await driver.getCurrentUrl(), `${foreignOrigin}/foreign.html`);
    const reply = await inPage(driver, `
      const bridge = window.webkit.messageHandlers.ferncrest;
      const out = {marker: typeof window.__FERNCREST__};
      for (const cmd of ['overview', 'search_page', 'event:listen', 'window:close']) {
        out[cmd] = JSON.parse(await bridge.postMessage(JSON.stringify({cmd, args: {event: 'x', id: 1}}))).err;
      }
      return out;`);
    assert.deepEqual(reply, {ok: {
      marker: 'undefined',
      overview: 'command overview not allowed',
      search_page: 'command search_page not allowed',
      'event:listen': 'command event:listen not allowed',
      'window:close': 'command window:close not allowed',
    }});
    await sleep(200);
    assert.equal(routed().length, before, 'nothing reached the router');
    await driver.get(APP_PAGE);
    await waitFor(async () => (await driver.executeScript('return !!window.__FERNCREST__ && !!document.querySelector("#root main")')), 'the own page again');
  });

  it('saves screenshots of the window in both languages, at its size and at the minimum size', async () => {
    const settled = () => driver.executeScript('return !document.querySelector("#root").textContent.includes("正在读取") && !document.querySelector("#root").textContent.includes("Loading")');
    const shoot = async (name) => {
      await waitFor(settled, 'the page settled before ' + name);
      await sleep(300);
      const file = path.join(out, name);
      writeFileSync(file, Buffer.from(await driver.takeScreenshot(), 'base64'));
      assert.ok(readFileSync(file).length > 1000, name);
    };
    const toggleLanguage = (label) => driver.executeScript(`
      const button = [...document.querySelectorAll('.language-button')].find((b) => b.textContent.trim() === arguments[0]);
      if (button) button.click();
      return !!button;`, label);
    await shoot('window.png');
    execFileSync('import', ['-window', 'root', path.join(out, 'screen.png')]);
    const before = await driver.manage().window().getRect();
    assert.equal(await toggleLanguage('EN'), true);
    await shoot('window-en.png');
    await driver.manage().window().setRect({width: 900, height: 640});
    await sleep(300);
    await shoot('window-min-en.png');
    assert.equal(await toggleLanguage('中文'), true);
    await shoot('window-min-zh.png');
    await driver.manage().window().setRect({width: before.width, height: before.height});
    await sleep(300);
  });

  it('turns an exit request into the page\'s close request, and closes when the page lets it', async () => {
    await inPage(driver, `
      window.__closeRequests = 0;
      window.__allowClose = false;
      await window.__FERNCREST__.onCloseRequested((event) => {
        window.__closeRequests += 1;
        if (!window.__allowClose) event.preventDefault();
      });`);
    const pid = appPid();
    assert.ok(pid > 0, 'the application told its process id');
    process.kill(pid, 'SIGTERM');  // an exit request without a code
    await waitFor(async () => (await driver.executeScript('return window.__closeRequests')) === 1, 'the close request');
    await sleep(300);
    assert.doesNotThrow(() => process.kill(pid, 0), 'the page held the window open');
    // The window goes while the script runs, so the close is started after the script returns.
    await driver.executeScript(
      'window.__allowClose = true; setTimeout(() => window.__FERNCREST__.closeWindow(), 50); return true;',
    );
    // Ended: gone, or a zombie its parent (the driver) has not collected yet.
    await waitFor(() => {
      try {
        return readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1]?.startsWith('Z') ?? true;
      } catch {
        return true;
      }
    }, 'the process to end', 30000);
  });
});
