import {useLayoutEffect, useRef} from 'react';

const ENTRANCE = [{opacity: 0.84}, {opacity: 1}];
const DURATION_MS = 180;
const EASING = 'cubic-bezier(.2, .7, .25, 1)';

export function prefersReducedMotion() {
  return (
    typeof window.matchMedia === 'function' &&
    window.matchMedia('(prefers-reduced-motion: reduce)').matches
  );
}

// The entrance of a view: at every navigation the held height is forgotten, the window scrolls
// to the top and the main area fades in, except at start and when reduced motion is preferred.
// `mainOf()`: the main area's element.
export function useEntrance(mainOf, navCounter, forgetHeldHeight) {
  const running = useRef(null);
  useLayoutEffect(() => {
    forgetHeldHeight();
    window.scrollTo?.(0, 0);
    running.current?.cancel();
    running.current = null;
    const main = mainOf();
    if (navCounter === 0 || prefersReducedMotion() || !main || typeof main.animate !== 'function') {
      return;
    }
    running.current = main.animate(ENTRANCE, {duration: DURATION_MS, easing: EASING});
  }, [navCounter, mainOf, forgetHeldHeight]); // both stay the same: a navigation starts it
}
