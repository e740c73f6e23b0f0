// The command client's transport to the application shell's bridge. Inside the shell the page
// finds the bridge on window.__FERNCREST__ (the shell marker); outside it (the browser preview)
// there is none, and nothing is sent.

const NOT_IN_SHELL = 'The desktop shell is not available.';

function bridge() {
  return typeof window !== 'undefined' && window.__FERNCREST__ ? window.__FERNCREST__ : null;
}

// True when the page runs inside the application shell; decided by the shell's marker.
export function inShell() {
  return bridge() !== null;
}

// Calls one back-end command with one JSON argument object. Resolves with the command's JSON
// result; rejects with its error: an AppError object {code, message, message_en}, or the shell's
// plain text for argument and permission failures.
export function invoke(command, args = {}) {
  const shell = bridge();
  if (!shell) {
    return Promise.reject(NOT_IN_SHELL);
  }
  return shell.invoke(command, args);
}

// Listens to a back-end event; `handler` receives the event's JSON payload. Resolves with a
// function that stops listening.
export function listen(event, handler) {
  const shell = bridge();
  if (!shell) {
    return Promise.reject(NOT_IN_SHELL);
  }
  return shell.listen(event, (message) => handler(message.payload));
}

// Listens to several back-end events: `handlers` maps each event name to its handler, which runs
// only while `active()` holds (the listening component is still mounted). Returns a function that
// stops listening to all of them; an event that could not be listened to is left out.
export function listenAll(handlers, active) {
  const stops = Object.entries(handlers).map(([event, handler]) =>
    listen(event, (payload) => {
      if (active()) {
        handler(payload);
      }
    }).catch(() => null),
  );
  return () => {
    for (const stop of stops) {
      stop.then((unlisten) => unlisten?.());
    }
  };
}

// The close request of this window: `handler` receives an event with preventDefault(); when no
// handler prevents it, the window is destroyed. Resolves with a function that stops listening.
export function onCloseRequested(handler) {
  const shell = bridge();
  if (!shell) {
    return Promise.reject(NOT_IN_SHELL);
  }
  return shell.onCloseRequested(handler);
}

// Asks this window to close (its close request runs again) or destroys it at once.
export function closeWindow() {
  const shell = bridge();
  return shell ? shell.closeWindow() : Promise.reject(NOT_IN_SHELL);
}

export function destroyWindow() {
  const shell = bridge();
  return shell ? shell.destroyWindow() : Promise.reject(NOT_IN_SHELL);
}
