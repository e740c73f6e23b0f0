// End-to-end test of the real binary under Xvfb, driven through WebKitWebDriver. Run by
// scripts/test.d/30-e2e.sh inside xvfb-run with:
//   FERNCREST_BIN          the end-to-end test executable (the application with its test hooks)
//   FERNCREST_E2E_OUT      folder for the screenshots and the application's log
//   FERNCREST_E2E_EXPECT   the initial window size for this screen, e.g. "1280x840"
//   FERNCREST_E2E_SCREEN   the Xvfb screen size, e.g. "1920x1080"
// The application's native dialogs answer from a JSON file the cases write (see e2e_main.cpp), and
// its opener only logs what it was asked to open.
import {execFileSync} from 'node:child_process';
import {randomUUID} from 'node:crypto';
import {existsSync, mkdirSync, mkdtempSync, openSync, readFileSync, realpathSync, rmSync, writeFileSync} from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {after, before, describe, it} from 'node:test';
import assert from 'node:assert/strict';
import {Key} from 'selenium-webdriver';
import {APP_PAGE, appShown, freePort, lastAppPid, openApp, processEnded, sleep, startForeignServer, startWebDriver, waitUntil} from './session.mjs';

const binary = process.env.FERNCREST_BIN;
const out = process.env.FERNCREST_E2E_OUT;
const [expectWidth, expectHeight] = (process.env.FERNCREST_E2E_EXPECT ?? '1280x840').split('x').map(Number);
const [screenWidth, screenHeight] = (process.env.FERNCREST_E2E_SCREEN ?? '1920x1080').split('x').map(Number);
let failures = 0;

const waitFor = (predicate, what, timeoutMs = 10000) =>
  waitUntil(predicate, what, timeoutMs, keepFailureScreenshot);

// The window as it was when a wait failed, kept next to the other screenshots.
async function keepFailureScreenshot() {
  try {
    failures += 1;
    const file = path.join(out, `failure-${failures}.png`);
    writeFileSync(file, Buffer.from(await driver.takeScreenshot(), 'base64'));
    return ` (see ${file})`;
  } catch {
    return '';
  }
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
let executor;
let foreign;
let foreignOrigin;
let logFile;
let dataHome;
let scratch;  // the folders the cases hand to the native dialogs
let library;
let dialogScript;
let dropScript;

const appLog = () => readFileSync(logFile, 'utf8');
const logged = (tag) => appLog().split('\n').filter((line) => line.startsWith(`${tag} `)).map((line) => line.slice(tag.length + 1));
const routed = () => logged('e2e-routed');
// The process id of the application started last.
const appPid = () => lastAppPid(appLog());
// The answers of the next native dialogs: {folder, file, files, save, confirm, known}.
const scriptDialogs = (answers) => writeFileSync(dialogScript, JSON.stringify(answers));

before(async () => {
  assert.ok(binary, 'FERNCREST_BIN is set');
  mkdirSync(out, {recursive: true});
  logFile = path.join(out, 'application.log');
  dataHome = mkdtempSync(path.join(os.tmpdir(), 'ferncrest-e2e-'));
  scratch = realpathSync(mkdtempSync(path.join(os.tmpdir(), 'ferncrest-e2e-files-')));
  library = path.join(scratch, 'library');
  mkdirSync(library);
  dialogScript = path.join(dataHome, 'dialogs.json');
  dropScript = path.join(dataHome, 'drop.json');
  scriptDialogs({});

  ({server: foreign, origin: foreignOrigin} = await startForeignServer());

  ({driverProcess, executor} = await startWebDriver({
    log: openSync(logFile, 'w'),
    env: {...process.env, XDG_DATA_HOME: dataHome, FERNCREST_E2E_FOREIGN_ORIGIN: foreignOrigin,
      FERNCREST_E2E_DIALOGS: dialogScript, FERNCREST_E2E_DROP: dropScript},
  }));
  await startApp();
});

// Starts the application on the data folder in a new WebDriver session, ending the previous
// session, and waits for its interface.
async function startApp() {
  driver = await openApp(executor, binary, driver);
  await appShown(driver, waitFor);
}

const waitForEnd = (pid) => waitFor(() => processEnded(pid), 'the process to end', 30000);

after(async () => {
  const pid = logFile && existsSync(logFile) ? appPid() : NaN;
  try {
    await driver?.quit();
  } catch {
    // the window may be gone already
  }
  // The application may still be writing into its data folder (a scan at start) until it ends.
  if (pid > 0) {
    await waitForEnd(pid).catch(() => {});
  }
  driverProcess?.kill();
  foreign?.close();
  rmSync(dataHome, {recursive: true, force: true});
  rmSync(scratch, {recursive: true, force: true});
});

// The first element under `selector` whose text or accessible label is `text` (any, without
// `text`), once it is shown.
async function shown(selector, text = null, timeoutMs = 10000) {
  let found = null;
  await waitFor(async () => {
    found = await driver.executeScript(`
      return [...document.querySelectorAll(arguments[0])].find((e) => arguments[1] === null ||
        e.textContent.trim() === arguments[1] || e.getAttribute('aria-label') === arguments[1]) ?? null;`,
    selector, text);
    return found !== null && (await found.isDisplayed());
  }, `${selector} ${text ?? ''}`, timeoutMs);
  return found;
}

// Clicks that element once it is enabled; a list drawn again under the pointer is looked up again.
async function click(selector, text = null, timeoutMs = 10000) {
  await waitFor(async () => {
    try {
      const element = await shown(selector, text, timeoutMs);
      if (!(await element.isEnabled())) {
        return false;
      }
      await element.click();
      return true;
    } catch (error) {
      if (error.name === 'StaleElementReferenceError') {
        return false;
      }
      throw error;
    }
  }, `a click on ${selector} ${text ?? ''}`, timeoutMs);
}

const texts = (selector) => driver.executeScript(
  'return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent.trim());', selector);
const waitText = (selector, text, timeoutMs = 10000) =>
  waitFor(async () => (await texts(selector)).includes(text), `"${text}" in ${selector}`, timeoutMs);
const waitNoText = (selector, text) =>
  waitFor(async () => !(await texts(selector)).includes(text), `no "${text}" in ${selector}`);
const goTo = (label) => click('.sidebar .nav-label', label);

// Types into a field as the keyboard would.
async function type(selector, label, text) {
  await (await shown(selector, label)).sendKeys(text);
}

// Selects what the field holds and types over it.
async function retype(selector, text) {
  const field = await shown(selector);
  await field.click();
  await driver.actions().keyDown(Key.CONTROL).sendKeys('a').keyUp(Key.CONTROL).perform();
  await field.sendKeys(Key.BACK_SPACE, text);
}

const mutate = (mutation) => invoke(driver, 'mutate', {request: {operation_id: randomUUID(), mutation}});

// Saves a screenshot of the window, once the page has nothing left loading, under the run's
// output folder.
async function saveScreenshot(name) {
  const settled = () => driver.executeScript('return !document.querySelector("#root").textContent.includes("正在读取") && !document.querySelector("#root").textContent.includes("Loading")');
  await waitFor(settled, 'the page settled before ' + name);
  await sleep(300);
  const file = path.join(out, name);
  writeFileSync(file, Buffer.from(await driver.takeScreenshot(), 'base64'));
  assert.ok(readFileSync(file).length > 1000, name);
}

// Adds `folder` as a managed location through the settings view's button and the folder dialog.
async function addLocation(folder) {
  scriptDialogs({folder});
  await goTo('管理位置与设置');
  await click('.settings-view button', '添加管理位置');
  await waitText('.location-card .settings-path', folder);
}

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

  it('is titled FernCrest and opens at its initial size, centred on the screen', async () => {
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

  it('adds a managed location through the folder dialog from settings, and lists its files', async () => {
    const names = ['季度报告.txt', 'plan.md', 'budget.csv'];
    for (const name of names) {
      writeFileSync(path.join(library, name), `${name}\n`);
    }
    await addLocation(library);
    assert.ok(logged('e2e-dialog').includes('folder'), 'the folder dialog was asked');
    await goTo('个人工作台');
    for (const name of names) {
      await waitText('.resource-row .resource-title', name, 30000);
    }
  });

  it('lists a file created in the watched folder once the folder watcher has passed it on', async () => {
    await goTo('个人工作台');
    // A new file until one is listed: the first may come before the folder is watched.
    for (let i = 0; i < 6; i++) {
      const name = `会议纪要-${i}.md`;
      writeFileSync(path.join(library, name), 'new\n');
      for (const end = Date.now() + 5000; Date.now() < end; await sleep(200)) {
        if ((await texts('.resource-row .resource-title')).includes(name)) {
          return;
        }
      }
    }
    assert.fail(`no file made in the watched folder was listed${await keepFailureScreenshot()}`);
  });

  it('finds the file by a two-character Chinese query in quick search (Ctrl+K) and opens it', async () => {
    await driver.actions().keyDown(Key.CONTROL).sendKeys('k').keyUp(Key.CONTROL).perform();
    await shown('.quick-dialog[role=dialog]');
    await type('.quick-dialog input[role=combobox]', null, '报告');
    await waitText('.quick-dialog .search-result-name', '季度报告.txt');
    assert.deepEqual(await texts('.quick-dialog .search-result-name'), ['季度报告.txt']);
    await click('.quick-dialog .search-result');
    const target = path.join(library, '季度报告.txt');
    await waitFor(() => logged('e2e-opened').includes(target), `e2e-opened ${target}`);
    if (await driver.executeScript('return !!document.querySelector(".quick-dialog")')) {
      await driver.actions().sendKeys(Key.ESCAPE).perform();
    }
    await waitFor(async () => !(await driver.executeScript('return !!document.querySelector(".quick-dialog")')), 'quick search closed');
  });

  it('creates, fills, renames and deletes a workspace through the action form, and switches language', async () => {
    await click('.sidebar-section button', '新建工作区');
    await type('.action-form input[type=text]', null, 'E2E 工作区');
    await click('.action-form button[type=submit]', '保存');
    await waitNoText('.action-form h2', '新建工作区');
    await click('.workspace-links .workspace-link-name', 'E2E 工作区');
    await click('.page-title-actions button', '添加网页');
    await click('.action-form .metadata-toggle input');  // no title lookup: the page is not fetched
    await type('.action-form input[inputmode=url]', null, 'https://example.com/e2e');
    await retype('.action-form input[placeholder="输入网址后自动填写"]', 'E2E link');  // over the host filled in
    await click('.action-form button[type=submit]', '保存');
    await waitText('.resource-row .resource-title', 'E2E link');

    await click('.resource-row .row-actions button', '收藏 E2E link');
    await shown('.resource-row .row-actions button', '取消收藏 E2E link');
    await goTo('收藏');
    await waitText('.resource-row .resource-title', 'E2E link');

    await click('.workspace-links .workspace-link-name', 'E2E 工作区');
    await click('.toolbar-actions button', '改名');
    await retype('.action-form input[type=text]', 'E2E 改名');
    await click('.action-form button[type=submit]', '保存');
    await waitText('.workspace-links .workspace-link-name', 'E2E 改名');
    await waitNoText('.workspace-links .workspace-link-name', 'E2E 工作区');

    await click('.toolbar-actions button', '删除工作区');
    await click('.action-form button[type=submit]', '删除工作区');
    await waitNoText('.workspace-links .workspace-link-name', 'E2E 改名');
    const overview = await invoke(driver, 'overview');
    assert.deepEqual(overview.ok.workspaces, []);

    await click('.language-button', 'EN');
    await waitText('.sidebar .nav-item .nav-label', 'Workspaces');
    await waitText('.sidebar-section h2', 'MY WORKSPACES');
    await click('.language-button', '中文');
    await waitText('.sidebar .nav-item .nav-label', '工作区');
  });

  it('pages a full search through 250 results without repeats', async () => {
    const folder = path.join(scratch, 'pages');
    mkdirSync(folder);
    const expected = Array.from({length: 250}, (_, i) => `page-item-${String(i).padStart(3, '0')}.txt`);
    for (const name of expected) {
      writeFileSync(path.join(folder, name), '');
    }
    await addLocation(folder);
    await waitText('.location-card .location-status', '已完成扫描 · 250 个文件', 60000);
    await goTo('搜索与筛选');
    await type('input[aria-label="完整搜索词"]', null, 'page-item' + Key.ENTER);
    // Rows are drawn in a window of the list: its length is the rows plus the spacers' rows.
    const listed = () => driver.executeScript(`
      const list = document.querySelector('.full-search-layout .resource-viewport [role=list]');
      if (!list) return 0;
      const spaced = [...list.querySelectorAll('.virtual-spacer')].reduce((sum, e) => sum + parseFloat(e.style.height), 0);
      return list.querySelectorAll('.resource-row').length + Math.round(spaced / 84);`);
    // Whether the row at `index` is drawn inside the list's box (not above or below it).
    const rowInSight = (index) => driver.executeScript(`
      const box = document.querySelector('.full-search-layout .resource-viewport');
      const spacer = box.querySelector('[role=list] > .virtual-spacer:first-child');
      const first = spacer ? Math.round(parseFloat(spacer.style.height) / 84) : 0;
      const row = box.querySelectorAll('.resource-row')[arguments[0] - first];
      if (!row) return false;
      const inner = row.getBoundingClientRect();
      const outer = box.getBoundingClientRect();
      return inner.top >= outer.top - 1 && inner.bottom <= outer.bottom + 1;`, index);
    await waitFor(async () => (await listed()) > 0, 'the first page');
    for (let more = true; more;) {
      const before = await listed();
      more = await driver.executeScript('return !!document.querySelector(".full-search-layout .load-more")');
      if (more) {
        await click('.full-search-layout .load-more');
        await waitFor(async () => (await listed()) > before, 'the next page');
        await waitFor(() => rowInSight(before), `row ${before}, the first new one, in the list's box`);
      }
    }
    // Scrolls the list from top to bottom, naming each position once.
    const collected = await inPage(driver, `
      const viewport = document.querySelector('.full-search-layout .resource-viewport');
      const frame = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
      const names = [];
      const clashes = [];
      for (let top = 0; top <= viewport.scrollHeight; top += 84 * 6) {
        viewport.scrollTop = top;
        await frame();
        await frame();
        const spacer = viewport.querySelector('[role=list] > .virtual-spacer:first-child');
        const first = spacer ? Math.round(parseFloat(spacer.style.height) / 84) : 0;
        [...viewport.querySelectorAll('.resource-row .resource-title')].forEach((element, i) => {
          const name = element.textContent.trim();
          if (names[first + i] !== undefined && names[first + i] !== name) clashes.push(first + i);
          names[first + i] = name;
        });
      }
      return {names, clashes};`);
    assert.deepEqual(collected.ok.clashes, []);
    const names = collected.ok.names;
    assert.equal(names.length, 250);
    assert.equal(new Set(names).size, 250, 'no result is listed twice');
    assert.deepEqual([...names].sort(), expected);
  });

  it('imports files dropped on a workspace through the native drop path, after the authorisation', async () => {
    const loose = path.join(scratch, 'loose');
    mkdirSync(loose);
    const file = path.join(loose, '拖入的文件.txt');
    writeFileSync(file, 'dropped\n');
    assert.ok((await mutate({type: 'create_workspace', name: '拖放工作区'})).ok);
    await click('.workspace-links .workspace-link-name', '拖放工作区');
    await shown('main[data-workspace-id]');
    // The drop lands in the middle of the workspace view, in physical pixels.
    const [x, y] = await driver.executeScript(`
      const box = document.querySelector('main[data-workspace-id]').getBoundingClientRect();
      const ratio = window.devicePixelRatio || 1;
      return [(box.left + box.width / 2) * ratio, (box.top + box.height / 2) * ratio];`);
    writeFileSync(dropScript, JSON.stringify({paths: [file], x, y}));
    const drops = logged('e2e-dropped').length;
    process.kill(appPid(), 'SIGUSR2');
    await waitFor(() => logged('e2e-dropped').length > drops, 'the drop fed to the application');
    assert.equal(logged('e2e-dropped').at(-1), '1');
    // Outside every managed location the file needs the user's authorisation first.
    await waitText('.import-summary .import-counts', '0 项已加入 · 0 项已存在 · 1 项未授权 · 0 项失败', 20000);
    scriptDialogs({confirm: true});
    await click('.import-summary button', '授权并加入');
    await waitText('.import-summary .import-counts', '1 项已加入 · 0 项已存在 · 0 项未授权 · 0 项失败', 20000);
    await waitText('.resource-row .resource-title', '拖入的文件.txt', 20000);
    await click('.import-summary button', '关闭');
  });

  it('saves screenshots of every view in both languages, at its size and on a large screen at the minimum size', async () => {
    assert.ok((await mutate({type: 'create_workspace', name: '示例工作区'})).ok);
    const workspace = (await invoke(driver, 'overview')).ok.workspaces.find((w) => w.name === '示例工作区');
    assert.ok((await mutate({type: 'save_web', id: null, name: '示例网页', url: 'https://example.com/', workspace_id: workspace.id})).ok);
    const quickSearch = async () => {
      await driver.actions().keyDown(Key.CONTROL).sendKeys('k').keyUp(Key.CONTROL).perform();
      await type('.quick-dialog input[role=combobox]', null, '报告');
      await shown('.quick-dialog .search-result');
    };
    const closeOverlay = async () => {
      await driver.actions().sendKeys(Key.ESCAPE).perform();
      await waitFor(async () => !(await driver.executeScript('return !!document.querySelector(".quick-dialog, .action-form")')), 'the overlay closed');
    };
    // [file name, how to show it in a language, how to leave it]
    const views = [
      ['home', (t) => goTo(t('个人工作台', 'Personal workbench'))],
      ['workspaces', (t) => goTo(t('工作区', 'Workspaces'))],
      ['workspace', () => click('.workspace-links .workspace-link-name', '示例工作区')],
      ['action-form', (t) => click('.page-title-actions button', t('新建工作区', 'New workspace')), closeOverlay],
      ['favorites', (t) => goTo(t('收藏', 'Favorites'))],
      ['search', (t) => goTo(t('搜索与筛选', 'Search & filters'))],
      ['quick-search', quickSearch, closeOverlay],
      ['timeline', (t) => goTo(t('动态', 'Activity'))],
      ['notes', async (t) => {
        await goTo(t('个人工作台', 'Personal workbench'));
        await driver.executeScript('arguments[0].scrollIntoView({block: "center"});', await shown('.notes-card'));
      }],
      ['settings', (t) => goTo(t('管理位置与设置', 'Locations & settings'))],
    ];
    const full = await driver.manage().window().getRect();
    const sizes = [['', full.width, full.height]];
    if (full.width > 1000) {  // the smaller screen's window is close to the minimum already
      sizes.push(['-min', 900, 640]);
    }
    for (const [size, width, height] of sizes) {
      await driver.manage().window().setRect({width, height});
      await waitFor(async () => (await driver.manage().window().getRect()).width === width, `the window at ${width}`);
      for (const lang of ['zh', 'en']) {
        const t = (zh, en) => (lang === 'zh' ? zh : en);
        if ((await texts('.language-button'))[0] !== t('EN', '中文')) {
          await click('.language-button');
          await shown('.language-button', t('EN', '中文'));
        }
        for (const [name, show, leave] of views) {
          await show(t);
          await saveScreenshot(`view-${name}-${lang}${size}.png`);
          await leave?.();
        }
      }
    }
    await click('.language-button', '中文');
    await shown('.language-button', 'EN');
    await driver.manage().window().setRect({width: full.width, height: full.height});
    await goTo('个人工作台');
  });

  it('saves screenshots of the window in both languages, at its size and at the minimum size', async () => {
    const shoot = saveScreenshot;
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

  it('backs up from settings, and a restore brings a deleted workspace back with data-restored', async () => {
    assert.ok((await mutate({type: 'create_workspace', name: '备份工作区'})).ok);
    await waitText('.workspace-links .workspace-link-name', '备份工作区');
    const backupFile = path.join(scratch, 'ferncrest-backup.sqlite3');
    scriptDialogs({save: backupFile});
    await goTo('管理位置与设置');
    await click('.settings-view button', '备份数据');
    await waitText('.toast', '备份已保存');
    assert.ok(existsSync(backupFile));

    const {workspaces} = (await invoke(driver, 'overview')).ok;
    assert.ok((await mutate({type: 'delete_workspace', id: workspaces.find((w) => w.name === '备份工作区').id})).ok);
    await waitNoText('.workspace-links .workspace-link-name', '备份工作区');
    await inPage(driver, `
      window.__restored = 0;
      await window.__FERNCREST__.listen('data-restored', () => { window.__restored += 1; });`);
    scriptDialogs({confirm: true, file: backupFile});
    await click('.settings-view button', '恢复备份');
    await waitFor(async () => (await driver.executeScript('return window.__restored')) === 1, 'data-restored');
    await waitText('.workspace-links .workspace-link-name', '备份工作区');
    await waitText('.toast', '已恢复，请重新选择管理位置');
    const dialogs = logged('e2e-dialog');
    assert.deepEqual(dialogs.slice(dialogs.lastIndexOf('save')), ['save', 'confirm', 'file']);
  });

  // Once, on the large screen: the small screen's run checks the window at its own size, and the
  // first scan of 20,000 files takes half a minute.
  it('shows a rescan of a 20,000-file location while it runs, and its new count at its end', {skip: screenWidth < 1280}, async () => {
    const folder = path.join(scratch, 'many');
    const fill = (sub, count) => {
      mkdirSync(path.join(folder, sub), {recursive: true});
      for (let i = 0; i < count; i += 1) {
        writeFileSync(path.join(folder, sub, `file-${i}.txt`), '');
      }
    };
    for (let part = 0; part < 20; part += 1) {
      fill(`part-${part}`, 1000);
    }
    await addLocation(folder);
    await waitText('.location-card .location-status', '已完成扫描 · 20000 个文件', 240000);
    fill('later', 500);  // found by this rescan (or by the folder watcher's, whichever comes first)

    await goTo('个人工作台');
    await shown('.catalog-status-text');
    const indexing = async () => (await texts('.catalog-status-text'))[0]?.startsWith('正在索引 · ');
    await click('.recent-tabs-heading button.rescan');
    await waitFor(indexing, '"正在索引" within a second of the rescan', 1000);
    await driver.actions().keyDown(Key.CONTROL).sendKeys('k').keyUp(Key.CONTROL).perform();
    await waitText('.quick-dialog .search-footer-scope', '索引中');
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await waitFor(async () => !(await driver.executeScript('return !!document.querySelector(".quick-dialog")')), 'quick search closed');

    await goTo('管理位置与设置');
    await waitText('.location-card .location-status', '已完成扫描 · 20500 个文件', 240000);
    assert.deepEqual(await texts('.error-banner'), []);
    // A pass asked for while one ran (by the folder watcher or the button) may follow; revoking
    // stops it, and the cases after this one restart the application without these files.
    const {roots} = (await invoke(driver, 'overview')).ok;
    assert.ok((await mutate({type: 'revoke_root', id: roots.find((root) => root.path === folder).id})).ok);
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
    await waitForEnd(pid);
  });

  it('saves a note typed just before an exit request, and reads it back after a restart', async () => {
    await startApp();  // the previous case ended the application
    const text = `关窗前的便签 ${randomUUID().slice(0, 8)}`;
    // Clicked again while no empty note shows: a notice appearing at start-up (the update
    // check's) may take the first click.
    let field = null;
    await waitFor(async () => {
      field = await driver.executeScript(
        'return [...document.querySelectorAll(".notes-card textarea")].find((area) => area.value === "") ?? null;');
      if (field === null) {
        await click('.notes-card button', '新建便签');
      }
      return field !== null;
    }, 'an empty note to type in', 20000);
    await field.sendKeys(text);
    const pid = appPid();
    process.kill(pid, 'SIGTERM');
    await waitForEnd(pid);
    await startApp();
    const notes = await invoke(driver, 'notes');
    assert.ok(notes.ok.items.some((note) => note.text === text), JSON.stringify(notes.ok.items));
  });
});
