// A scripted stand-in for the shell's bridge: the shell marker with a command bridge whose
// answers come from handler functions, and an event bridge whose events the test emits. Used by
// the tests and by the development harness; never part of the application.

export const NOT_AVAILABLE = Object.freeze({
  code: 'not_available',
  message: '该功能尚未提供',
  message_en: 'This command is not available yet.',
});

// A promise with its resolve and reject, for answers a test releases by hand.
export function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return {promise, resolve, reject};
}

// Installs the bridge on window.__FERNCREST__. `handlers` maps a command name to a function of
// the argument object that returns the answer (or a promise of it) or throws the error. A command
// without a handler fails with not_available, as the shell's unwired commands do.
export function installFakeBridge(handlers = {}) {
  const calls = [];
  const listeners = new Map();
  let nextId = 1;

  const bridge = {
    invoke(command, args) {
      calls.push({command, args});
      const handler = handlers[command];
      if (!handler) {
        return Promise.reject(NOT_AVAILABLE);
      }
      try {
        return Promise.resolve(handler(args));
      } catch (error) {
        return Promise.reject(error);
      }
    },
    listen(event, handler) {
      if (!listeners.has(event)) {
        listeners.set(event, new Map());
      }
      const id = nextId++;
      listeners.get(event).set(id, handler);
      return Promise.resolve(() => listeners.get(event)?.delete(id));
    },
    onCloseRequested(handler) {
      return bridge.listen('window:close-requested', handler);
    },
    closeWindow: () => Promise.resolve(null),
    destroyWindow: () => Promise.resolve(null),
  };
  window.__FERNCREST__ = bridge;

  return {
    bridge,
    handlers,
    calls,
    // The argument objects of every call of `command`, in order.
    callsOf: (command) => calls.filter((call) => call.command === command).map((call) => call.args),
    emit(event, payload) {
      for (const [id, handler] of [...(listeners.get(event) ?? [])]) {
        handler({event, id, payload});
      }
    },
    listening: (event) => (listeners.get(event)?.size ?? 0) > 0,
    uninstall() {
      delete window.__FERNCREST__;
    },
  };
}
