// The App's shared state: one plain object, replaced (never changed in place) by `set`, read at
// once with `get` by the areas' operations and through useSyncExternalStore by the components,
// each of which draws again only when what it reads changed.
import {useSyncExternalStore} from 'react';

export function createStore(initial) {
  let state = initial;
  const listeners = new Set();
  return {
    get: () => state,
    // `change`: the keys to replace, or a function of the state that answers them.
    set(change) {
      const patch = typeof change === 'function' ? change(state) : change;
      if (Object.keys(patch).every((key) => Object.is(state[key], patch[key]))) {
        return;
      }
      state = {...state, ...patch};
      for (const listener of listeners) {
        listener();
      }
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

// What `select` reads of the store; `select` answers a stored value (or a primitive), never a
// new object.
export function useStoreValue(store, select) {
  return useSyncExternalStore(store.subscribe, () => select(store.get()));
}
