// The application under WebKitWebDriver, for the end-to-end tests: the driver, a session that
// starts the application and shows its interface, and the application's process.
import {spawn} from 'node:child_process';
import {once} from 'node:events';
import {readFileSync} from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import {Capabilities, WebDriver} from 'selenium-webdriver';
import {Executor, HttpClient} from 'selenium-webdriver/http/index.js';

export const APP_PAGE = 'ferncrest://localhost/index.html';

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Polls `predicate` every 100 ms until it holds; after `timeoutMs` fails with `what` and the text
// `explain` resolves to.
export async function waitUntil(predicate, what, timeoutMs = 10000, explain = async () => '') {
  const end = Date.now() + timeoutMs;
  while (Date.now() < end) {
    if (await predicate()) {
      return;
    }
    await sleep(100);
  }
  throw new Error(`timed out waiting for ${what}${await explain()}`);
}

export async function freePort() {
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

// A loopback HTTP server whose one page is not the application's; resolves {server, origin}.
export async function startForeignServer() {
  const server = http.createServer((request, response) => {
    response.writeHead(200, {'Content-Type': 'text/html'});
    response.end('<!doctype html><title>foreign</title><p>not the application</p>');
  });
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  return {server, origin: `http://127.0.0.1:${server.address().port}`};
}

// Starts WebKitWebDriver with `env`, its output to the file descriptor `log`, in a process group of
// its own when `detached`; resolves {driverProcess, executor} once it listens.
export async function startWebDriver({log, env, detached = false}) {
  const port = await freePort();
  const driverProcess = spawn('WebKitWebDriver', [`--port=${port}`], {
    stdio: ['ignore', log, log],
    env,
    detached,
  });
  await waitUntil(() => accepting(port), 'WebKitWebDriver listening', 30000);
  return {driverProcess, executor: new Executor(new HttpClient(`http://127.0.0.1:${port}`))};
}

// Ends the session `previous` (if any; its application may have ended already) and opens one that
// starts the application `binary`.
// How long an application may take to start and answer its WebDriver session.
const START_BOUND_MS = 120000;

export async function openApp(executor, binary, previous) {
  try {
    await previous?.quit();
  } catch {
    // the application has ended already
  }
  const driver = WebDriver.createSession(
    executor,
    new Capabilities({'webkitgtk:browserOptions': {binary, args: ['--automation']}}),
  );
  // An application that fails to start leaves the session unanswered: fail the case instead.
  let timer;
  const bound = new Promise((resolve, reject) => {
    timer = setTimeout(() => reject(new Error(`the application did not start within ${START_BOUND_MS} ms`)), START_BOUND_MS);
  });
  try {
    await Promise.race([driver.getSession(), bound]);
  } finally {
    clearTimeout(timer);
  }
  return driver;
}

// Waits with `waitFor` until the session's application shows its start page and interface.
export async function appShown(driver, waitFor) {
  await waitFor(async () => (await driver.getCurrentUrl()) === APP_PAGE, 'the start page');
  await waitFor(async () => (await driver.executeScript('return !!document.querySelector("#root main")')), 'the interface');
}

// The process id of the application started last, from the test executable's log.
export const lastAppPid = (logText) => Number([...logText.matchAll(/e2e-pid (\d+)/g)].at(-1)?.[1]);

// True once the process has ended: gone, or a zombie its parent (the driver) has not collected
// yet.
export function processEnded(pid) {
  try {
    return readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1]?.startsWith('Z') ?? true;
  } catch {
    return true;
  }
}
