// The page side of the shell's bridge, injected at document start into the application's own
// pages. It offers window.__FERNCREST__: invoke (one call by name with one JSON argument object),
// listen / unlisten to events, the close request of the window, and closing or destroying it.
(() => {
  'use strict';
  if (window.__FERNCREST__) {
    return;
  }
  const handler = window.webkit && window.webkit.messageHandlers &&
      window.webkit.messageHandlers.ferncrest;
  const CLOSE_REQUESTED = 'window:close-requested';
  const listeners = new Map(); // event name -> Map(id -> handler)
  let nextId = 1;

  // Resolves with the command's JSON result; rejects with its error: an AppError object
  // {code, message, message_en} or the shell's plain string.
  function invoke(cmd, args) {
    if (typeof cmd !== 'string') {
      return Promise.reject('invalid command call');
    }
    let text;
    try {
      text = JSON.stringify({cmd, args: args === undefined ? {} : args});
    } catch (error) {
      return Promise.reject('invalid command call');
    }
    if (!handler) {
      return Promise.reject('the shell bridge is not available');
    }
    return handler.postMessage(text).then((reply) => {
      const answer = JSON.parse(reply);
      if (Object.prototype.hasOwnProperty.call(answer, 'ok')) {
        return answer.ok;
      }
      throw answer.err;
    });
  }

  function unlisten(event, id) {
    const handlers = listeners.get(event);
    if (!handlers || !handlers.delete(id)) {
      return Promise.resolve();
    }
    if (handlers.size === 0) {
      listeners.delete(event);
    }
    return invoke('event:unlisten', {event, id}).then(() => undefined, () => undefined);
  }

  // Resolves with a function that stops listening.
  function listen(event, callback) {
    if (typeof callback !== 'function') {
      return Promise.reject('invalid listener');
    }
    const id = nextId++;
    let handlers = listeners.get(event);
    if (!handlers) {
      handlers = new Map();
      listeners.set(event, handlers);
    }
    handlers.set(id, callback);
    return invoke('event:listen', {event, id}).then(
        () => () => unlisten(event, id),
        (error) => {
          handlers.delete(id);
          throw error;
        });
  }

  // A close request of this window: handlers may call preventDefault(); when none does, the
  // window is destroyed.
  function onCloseRequested(callback) {
    return listen(CLOSE_REQUESTED, (event) => callback(event));
  }

  function deliver(event, payloadText) {
    let payload = null;
    try {
      payload = JSON.parse(payloadText);
    } catch (error) {
      payload = null;
    }
    const handlers = listeners.get(event);
    if (event === CLOSE_REQUESTED) {
      let prevented = false;
      const request = {
        event, payload,
        preventDefault() { prevented = true; },
        isPreventDefault() { return prevented; },
      };
      for (const callback of handlers ? [...handlers.values()] : []) {
        try {
          callback(request);
        } catch (error) {
          console.error(error);
        }
      }
      if (!prevented) {
        invoke('window:destroy', {}).catch(() => undefined);
      }
      return;
    }
    if (!handlers) {
      return;
    }
    for (const [id, callback] of [...handlers]) {
      try {
        callback({event, id, payload});
      } catch (error) {
        console.error(error);
      }
    }
  }

  const api = Object.freeze({
    invoke,
    listen,
    onCloseRequested,
    closeWindow: () => invoke('window:close', {}),
    destroyWindow: () => invoke('window:destroy', {}),
  });
  Object.defineProperty(window, '__FERNCREST__', {value: api});
  Object.defineProperty(window, '__FERNCREST_INTERNALS__', {value: Object.freeze({deliver})});
})();
