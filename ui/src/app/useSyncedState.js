import {useCallback, useRef, useState} from 'react';

// React state whose latest value is also readable at once through a ref, for the asynchronous
// code that must see a value set a moment ago, before the next render.
export function useSyncedState(initial) {
  const [value, setValue] = useState(initial);
  const ref = useRef(value);
  const set = useCallback((next) => {
    ref.current = typeof next === 'function' ? next(ref.current) : next;
    setValue(ref.current);
  }, []);
  return [value, set, ref];
}

// A ref that always holds the value of the latest render.
export function useLatest(value) {
  const ref = useRef(value);
  ref.current = value;
  return ref;
}
