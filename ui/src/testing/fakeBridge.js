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
// The window's close request works like the shell's: handlers may prevent it, otherwise the window
// is destroyed; `closeListenerFails` makes registering a close handler fail.
export function installFakeBridge(handlers = {}, {closeListenerFails = false} = {}) {
  const calls = [];
  const listeners = new Map();
  const closeHandlers = new Map();
  const window_ = {destroyed: false, closeRequests: 0};
  let nextId = 1;

  // A close request: true when nobody prevented it and the window went.
  function requestClose() {
    window_.closeRequests += 1;
    let prevented = false;
    const request = {
      preventDefault: () => {
        prevented = true;
      },
    };
    for (const handler of [...closeHandlers.values()]) {
      handler(request);
    }
    if (!prevented) {
      window_.destroyed = true;
    }
    return !prevented;
  }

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
      if (closeListenerFails) {
        return Promise.reject('event listening is not available');
      }
      const id = nextId++;
      closeHandlers.set(id, handler);
      return Promise.resolve(() => closeHandlers.delete(id));
    },
    closeWindow() {
      requestClose();
      return Promise.resolve(null);
    },
    destroyWindow() {
      window_.destroyed = true;
      return Promise.resolve(null);
    },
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
    window: window_,
    requestClose,
    closeListening: () => closeHandlers.size > 0,
    uninstall() {
      delete window.__FERNCREST__;
    },
  };
}
