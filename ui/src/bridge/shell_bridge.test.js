// The page side of the shell's bridge (shell/bridge_script.js), run against a fake shell that
// answers the way the real one does: every reply is a JSON text {"ok": result} or {"err": error}.
import {readFileSync} from 'node:fs';
import {fileURLToPath, URL as NodeURL} from 'node:url';
import vm from 'node:vm';
import {describe, expect, it} from 'vitest';

const source = readFileSync(
  fileURLToPath(new NodeURL('../../../shell/bridge_script.js', import.meta.url)),
  'utf8',
);

// Loads the script into a fresh page with a fake shell behind window.webkit.messageHandlers.
function loadPage(answer) {
  const sent = [];
  const window = {
    webkit: {
      messageHandlers: {
        ferncrest: {
          postMessage(text) {
            const call = JSON.parse(text);
            sent.push(call);
            return Promise.resolve(JSON.stringify(answer(call)));
          },
        },
      },
    },
  };
  const errors = [];
  vm.runInNewContext(source, {window, console: {error: (e) => errors.push(e)}});
  return {
    window,
    sent,
    errors,
    shell: window.__FERNCREST__,
    deliver: window.__FERNCREST_INTERNALS__.deliver,
  };
}

const ok =
  (result = null) =>
  () => ({ok: result});

describe('invoke', () => {
  it('sends the name and one argument object, resolves with the result', async () => {
    const page = loadPage((call) => ({ok: {echo: call.cmd}}));
    await expect(page.shell.invoke('overview')).resolves.toEqual({echo: 'overview'});
    await page.shell.invoke('timeline', {request: {day: 1}});
    expect(page.sent).toEqual([
      {cmd: 'overview', args: {}},
      {cmd: 'timeline', args: {request: {day: 1}}},
    ]);
  });

  it('rejects with the AppError object or the shell string exactly as sent', async () => {
    const appError = {
      code: 'internal_error',
      message: '后台任务未能完成',
      message_en: 'The background task could not be completed.',
    };
    const page = loadPage((call) =>
      call.cmd === 'backup' ? {err: appError} : {err: 'command x not allowed'},
    );
    await expect(page.shell.invoke('backup', {language: 'zh'})).rejects.toEqual(appError);
    await expect(page.shell.invoke('x')).rejects.toBe('command x not allowed');
  });

  it('a null result is a result', async () => {
    const page = loadPage(ok(null));
    await expect(page.shell.invoke('rescan')).resolves.toBeNull();
  });

  it('refuses what cannot be sent', async () => {
    const page = loadPage(ok());
    await expect(page.shell.invoke(42)).rejects.toBe('invalid command call');
    const cyclic = {};
    cyclic.self = cyclic;
    await expect(page.shell.invoke('mutate', cyclic)).rejects.toBe('invalid command call');
    expect(page.sent).toEqual([]);
  });

  it('marks the page as inside the shell, and cannot be replaced by the page', () => {
    const page = loadPage(ok());
    expect(page.shell).toBeTruthy();
    expect(Object.isFrozen(page.shell)).toBe(true);
    expect(() => {
      'use strict';
      page.window.__FERNCREST__ = {};
    }).toThrow();
  });
});

describe('events', () => {
  it('registers with the shell and delivers payloads as data, in order', async () => {
    const page = loadPage(ok());
    const seen = [];
    const stop = await page.shell.listen('catalog-changed', (e) => seen.push(['a', e.payload]));
    await page.shell.listen('catalog-changed', (e) => seen.push(['b', e.payload]));
    expect(page.sent.map((c) => [c.cmd, c.args.event])).toEqual([
      ['event:listen', 'catalog-changed'],
      ['event:listen', 'catalog-changed'],
    ]);
    page.deliver('catalog-changed', '{"session":"s","permission_version":1,"revision":7}');
    page.deliver('other-event', '1');
    page.deliver('catalog-changed', 'alert(1)'); // not JSON: arrives as null, never runs
    expect(seen).toEqual([
      ['a', {session: 's', permission_version: 1, revision: 7}],
      ['b', {session: 's', permission_version: 1, revision: 7}],
      ['a', null],
      ['b', null],
    ]);
    await stop();
    expect(page.sent.at(-1)).toEqual({
      cmd: 'event:unlisten',
      args: {event: 'catalog-changed', id: page.sent[0].args.id},
    });
    page.deliver('catalog-changed', '"x"');
    expect(seen.at(-1)).toEqual(['b', 'x']);
  });

  it('a listener that throws does not keep the others from hearing the event', async () => {
    const page = loadPage(ok());
    const seen = [];
    await page.shell.listen('e', () => {
      throw new Error('boom');
    });
    await page.shell.listen('e', (e) => seen.push(e.payload));
    page.deliver('e', '5');
    expect(seen).toEqual([5]);
    expect(page.errors).toHaveLength(1);
  });

  it('a refused registration removes the handler', async () => {
    const page = loadPage(() => ({err: 'command event:listen not allowed'}));
    const seen = [];
    await expect(page.shell.listen('e', (e) => seen.push(e))).rejects.toBe(
      'command event:listen not allowed',
    );
    page.deliver('e', '1');
    expect(seen).toEqual([]);
  });
});

describe('close request', () => {
  it('destroys the window when no handler prevents it', async () => {
    const page = loadPage(ok());
    await page.shell.onCloseRequested(() => {});
    page.deliver('window:close-requested', 'null');
    await Promise.resolve();
    expect(page.sent.at(-1)).toEqual({cmd: 'window:destroy', args: {}});
  });

  it('keeps the window when a handler prevents it; the page may close it again later', async () => {
    const page = loadPage(ok());
    let allowClose = false;
    await page.shell.onCloseRequested((event) => {
      if (!allowClose) {
        event.preventDefault();
      }
    });
    page.deliver('window:close-requested', 'null');
    expect(page.sent.map((c) => c.cmd)).toEqual(['event:listen']);
    allowClose = true;
    await page.shell.closeWindow();
    expect(page.sent.at(-1)).toEqual({cmd: 'window:close', args: {}});
    page.deliver('window:close-requested', 'null'); // the shell asks again
    expect(page.sent.at(-1)).toEqual({cmd: 'window:destroy', args: {}});
  });
});
