// End-to-end test of the ways the real binary is asked to quit: the application menu's quit item
// (Ctrl+Q) and a termination signal sent to the application's whole process group. Run by
// scripts/test.d/30-e2e.sh inside xvfb-run with FERNCREST_BIN (the end-to-end test executable)
// and FERNCREST_E2E_OUT (the folder for the application's log).
//
// WebKitWebDriver runs in a process group of its own, which the application it starts (and the
// application's web processes) share: a signal to that group reaches all of them, as a signal
// from `timeout`, a session's logout or a service manager does.
import {execFileSync} from 'node:child_process';
import {randomUUID} from 'node:crypto';
import {mkdirSync, mkdtempSync, openSync, readFileSync, rmSync} from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {after, before, describe, it} from 'node:test';
import assert from 'node:assert/strict';
import {appShown, lastAppPid, openApp, processEnded, startForeignServer, startWebDriver, waitUntil} from './session.mjs';

const binary = process.env.FERNCREST_BIN;
const out = process.env.FERNCREST_E2E_OUT;
// How long a close request waits for a page after the one it was sent to went away, and a
// margin for a busy machine.
const CLOSE_WAIT_BOUND_MS = 5000;
const END_MARGIN_MS = 15000;

let driverProcess;
let foreign;
let foreignOrigin;
let executor;
let driver;
let logFile;
let dataHome;

const until = (predicate, what, timeoutMs = 20000) => waitUntil(predicate, what, timeoutMs);
const appPid = () => lastAppPid(readFileSync(logFile, 'utf8'));
// A process's group, from its stat line.
const groupOf = (pid) => Number(readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ')[2]);

before(async () => {
  assert.ok(binary, 'FERNCREST_BIN is set');
  mkdirSync(out, {recursive: true});
  logFile = path.join(out, 'application.log');
  dataHome = mkdtempSync(path.join(os.tmpdir(), 'ferncrest-quit-'));
  ({server: foreign, origin: foreignOrigin} = await startForeignServer());
  ({driverProcess, executor} = await startWebDriver({
    log: openSync(logFile, 'w'),
    env: {...process.env, XDG_DATA_HOME: dataHome, FERNCREST_E2E_FOREIGN_ORIGIN: foreignOrigin},
    detached: true,
  }));
});

after(async () => {
  try {
    await driver?.quit();
  } catch {
    // the application (or the driver) has ended already
  }
  try {
    process.kill(-driverProcess.pid, 'SIGKILL');
  } catch {
    // ended with its group
  }
  foreign?.close();
  rmSync(dataHome, {recursive: true, force: true});
});

async function startApp() {
  driver = await openApp(executor, binary, driver);
  await appShown(driver, until);
}

// An empty note of the notes card, made when none shows (a notice at start-up may take a click).
async function emptyNote() {
  let field = null;
  await until(async () => {
    field = await driver.executeScript(
      'return [...document.querySelectorAll(".notes-card textarea")].find((area) => area.value === "") ?? null;');
    if (field === null) {
      const add = await driver.executeScript(
        'return [...document.querySelectorAll(".notes-card button")].find((b) => b.getAttribute("aria-label") === "新建便签") ?? null;');
      await add?.click();
    }
    return field !== null;
  }, 'an empty note to type in');
  return field;
}

// Presses keys on the application's window as the keyboard does, through the X server (the
// WebDriver's keys go to the page alone, never to the window's accelerators).
function pressOnWindow(keys) {
  const window = execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^FernCrest$'], {encoding: 'utf8'}).trim().split('\n')[0];
  execFileSync('xdotool', ['windowfocus', '--sync', window, 'key', '--clearmodifiers', keys]);
}

describe('quitting the application', () => {
  it('quits by Ctrl+Q through the page\'s close handling, which saves a note typed just before', async () => {
    await startApp();
    const text = `Ctrl+Q 前的便签 ${randomUUID().slice(0, 8)}`;
    const field = await emptyNote();
    await field.sendKeys(text);
    const pid = appPid();
    pressOnWindow('ctrl+q');
    await until(() => processEnded(pid), 'the application to end after Ctrl+Q');
    await startApp();
    const notes = await driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
      window.__FERNCREST__.invoke('notes', {}).then(done, (error) => done({error}));`);
    assert.ok(notes.items?.some((note) => note.text === text), JSON.stringify(notes));
  });

  it('closes the window when the page that held a close request back went away and no page took it', async () => {
    await startApp();
    await driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
      window.__closeRequests = 0;
      window.__FERNCREST__.onCloseRequested((event) => {
        window.__closeRequests += 1;
        event.preventDefault();
      }).then(() => done(true));`);
    const pid = appPid();
    process.kill(pid, 'SIGTERM');  // an exit request: the window's close request
    await until(async () => (await driver.executeScript('return window.__closeRequests')) === 1, 'the close request');
    // The page that held the request back is replaced by one that cannot answer it.
    await driver.executeScript(`location.href = arguments[0];`, `${foreignOrigin}/foreign.html`);
    await until(() => processEnded(pid), 'the application to end once the close request waited out its bound',
      CLOSE_WAIT_BOUND_MS + END_MARGIN_MS);
  });

  // Ends the driver with the application: the last case.
  it('ends when its whole process group is sent SIGTERM', async () => {
    await startApp();
    // The page listens for the close request, so the request goes to the page, whose web
    // process the same signal ends.
    await driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
      window.__FERNCREST__.onCloseRequested(() => {}).then(() => done(true));`);
    const pid = appPid();
    const group = groupOf(pid);
    assert.notEqual(group, groupOf(process.pid), 'the application runs in a group of its own');
    process.kill(-group, 'SIGTERM');
    await until(() => processEnded(pid), 'the application to end after SIGTERM to its group',
      CLOSE_WAIT_BOUND_MS + END_MARGIN_MS);
  });
});
