import {afterEach, describe, expect, it, vi} from 'vitest';
import {
  closeWindow,
  destroyWindow,
  inShell,
  invoke,
  listen,
  listenAll,
  onCloseRequested,
} from './transport.js';

function fakeBridge() {
  return {
    invoke: vi.fn(),
    listen: vi.fn(),
    onCloseRequested: vi.fn(),
    closeWindow: vi.fn(() => Promise.resolve(null)),
    destroyWindow: vi.fn(() => Promise.resolve(null)),
  };
}

afterEach(() => {
  delete window.__FERNCREST__;
});

describe('outside the shell (browser preview)', () => {
  it('sends nothing and says so', async () => {
    expect(inShell()).toBe(false);
    await expect(invoke('overview')).rejects.toBe('The desktop shell is not available.');
    await expect(listen('catalog-changed', () => {})).rejects.toBeTypeOf('string');
    await expect(onCloseRequested(() => {})).rejects.toBeTypeOf('string');
    await expect(closeWindow()).rejects.toBeTypeOf('string');
    await expect(destroyWindow()).rejects.toBeTypeOf('string');
  });
});

describe('inside the shell', () => {
  it('calls a command by name with one argument object, {} when none is given', async () => {
    const bridge = fakeBridge();
    bridge.invoke.mockResolvedValue({revision: 3});
    window.__FERNCREST__ = bridge;
    expect(inShell()).toBe(true);
    await expect(invoke('overview')).resolves.toEqual({revision: 3});
    await invoke('search_page', {request: {query: 'x'}, session: 's'});
    expect(bridge.invoke.mock.calls).toEqual([
      ['overview', {}],
      ['search_page', {request: {query: 'x'}, session: 's'}],
    ]);
  });

  it("passes errors on unchanged: AppError objects and the shell's plain strings", async () => {
    const bridge = fakeBridge();
    const appError = {
      code: 'not_available',
      message: '该功能尚未提供',
      message_en: 'This command is not available yet.',
    };
    bridge.invoke
      .mockRejectedValueOnce(appError)
      .mockRejectedValueOnce('command search-page not allowed');
    window.__FERNCREST__ = bridge;
    await expect(invoke('overview')).rejects.toEqual(appError);
    await expect(invoke('search-page')).rejects.toBe('command search-page not allowed');
  });

  it('hands listeners the payload and returns the stop function', async () => {
    const bridge = fakeBridge();
    const stop = vi.fn();
    bridge.listen.mockImplementation((event, handler) => {
      handler({event, id: 1, payload: {session: 'a', permission_version: 1, revision: 2}});
      return Promise.resolve(stop);
    });
    window.__FERNCREST__ = bridge;
    const seen = [];
    const unlisten = await listen('catalog-changed', (payload) => seen.push(payload));
    expect(seen).toEqual([{session: 'a', permission_version: 1, revision: 2}]);
    expect(unlisten).toBe(stop);
  });

  it('listens to several events while active, stops them all, and leaves out one that failed', async () => {
    const bridge = fakeBridge();
    const handlers = {};
    const stops = {a: vi.fn(), b: vi.fn()};
    bridge.listen.mockImplementation((event, handler) => {
      if (event === 'broken') {
        return Promise.reject(new Error('no such event'));
      }
      handlers[event] = handler;
      return Promise.resolve(stops[event]);
    });
    window.__FERNCREST__ = bridge;
    let active = true;
    const seen = [];
    const stopAll = listenAll(
      {
        a: (payload) => seen.push(['a', payload]),
        b: (payload) => seen.push(['b', payload]),
        broken: () => seen.push('broken'),
      },
      () => active,
    );
    handlers.a({payload: 1});
    handlers.b({payload: 2});
    active = false;
    handlers.a({payload: 3});
    stopAll();
    await Promise.resolve();
    await Promise.resolve();
    expect(seen).toEqual([
      ['a', 1],
      ['b', 2],
    ]);
    expect(stops.a).toHaveBeenCalledOnce();
    expect(stops.b).toHaveBeenCalledOnce();
  });
});
