import {useLayoutEffect, useRef} from 'react';

// A ref that holds the value of the latest drawing, for event handlers and answers that must see
// what the user sees now. It is updated once the drawing is committed, never while drawing.
export function useLatest(value) {
  const ref = useRef(value);
  useLayoutEffect(() => {
    ref.current = value;
  });
  return ref;
}
