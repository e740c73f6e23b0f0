import {useCallback, useRef, useState} from 'react';

// React state whose latest value is also readable at once through a ref, for the asynchronous
// code that must see a value set a moment ago, before the next drawing.
export function useSyncedState(initial) {
  const [value, setValue] = useState(initial);
  const ref = useRef(value);
  const set = useCallback((next) => {
    ref.current = typeof next === 'function' ? next(ref.current) : next;
    setValue(ref.current);
  }, []);
  return [value, set, ref];
}
