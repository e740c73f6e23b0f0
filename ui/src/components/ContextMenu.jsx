// The context menu of workspaces and resources: a menu of buttons at the anchor, kept inside the
// window, keyboard-driven, closed by anything that happens outside it.
import {useEffect, useLayoutEffect, useRef, useState} from 'react';
import {useLatest} from '../app/useLatest.js';

const EDGE = 8;

export function placeMenu({x, y, width, height, windowWidth, windowHeight}) {
  return {
    left: Math.max(EDGE, Math.min(x, windowWidth - width - EDGE)),
    top: Math.max(EDGE, Math.min(y, windowHeight - height - EDGE)),
  };
}

function enabledItems(menu) {
  return [...menu.querySelectorAll('[role="menuitem"]:not(:disabled)')];
}

export function ContextMenu({anchor, label, items, onClose}) {
  const menu = useRef(null);
  const [place, setPlace] = useState(null);
  const closeRef = useLatest(onClose);

  useLayoutEffect(() => {
    const element = menu.current;
    const box = element.getBoundingClientRect();
    setPlace(
      placeMenu({
        x: anchor.x,
        y: anchor.y,
        width: box.width,
        height: box.height,
        windowWidth: window.innerWidth,
        windowHeight: window.innerHeight,
      }),
    );
  }, [anchor]);

  // The focus moves in once the menu is placed (a hidden element cannot take it).
  const placed = place !== null;
  useLayoutEffect(() => {
    if (placed) {
      const element = menu.current;
      (enabledItems(element)[0] ?? element).focus({preventScroll: true});
    }
  }, [placed]);

  useEffect(() => {
    const inside = (target) => target instanceof Node && menu.current?.contains(target);
    const onPress = (event) => {
      if (!inside(event.target)) {
        closeRef.current(false);
      }
    };
    const onScroll = (event) => {
      if (!inside(event.target)) {
        closeRef.current(true);
      }
    };
    const onResize = () => closeRef.current(true);
    const onBlur = () => closeRef.current(false);
    document.addEventListener('pointerdown', onPress, true);
    window.addEventListener('scroll', onScroll, true);
    window.addEventListener('resize', onResize);
    window.addEventListener('blur', onBlur);
    return () => {
      document.removeEventListener('pointerdown', onPress, true);
      window.removeEventListener('scroll', onScroll, true);
      window.removeEventListener('resize', onResize);
      window.removeEventListener('blur', onBlur);
    };
  }, [closeRef]);

  function onKeyDown(event) {
    const {key} = event;
    if (key === 'Escape' || key === 'Tab') {
      if (key === 'Escape') {
        event.preventDefault();
      }
      event.stopPropagation();
      closeRef.current(true);
      return;
    }
    if (!['ArrowDown', 'ArrowUp', 'Home', 'End'].includes(key)) {
      return;
    }
    event.preventDefault();
    const list = enabledItems(menu.current);
    if (list.length === 0) {
      return;
    }
    const at = list.indexOf(document.activeElement);
    let next;
    if (key === 'Home') {
      next = 0;
    } else if (key === 'End') {
      next = list.length - 1;
    } else if (key === 'ArrowDown') {
      next = (at + 1) % list.length;
    } else {
      next = at <= 0 ? list.length - 1 : at - 1;
    }
    list[next].focus();
  }

  return (
    <div
      ref={menu}
      role="menu"
      aria-label={label}
      tabIndex={-1}
      className="context-menu"
      style={
        place
          ? {left: place.left, top: place.top}
          : {left: anchor.x, top: anchor.y, visibility: 'hidden'}
      }
      onKeyDown={onKeyDown}
      onContextMenu={(event) => event.preventDefault()}
    >
      {items.map((item) => (
        <button
          key={item.label}
          type="button"
          role="menuitem"
          className={item.destructive ? 'context-menu-danger' : undefined}
          disabled={item.disabled}
          onClick={() => {
            closeRef.current(true);
            item.run();
          }}
        >
          {item.label}
        </button>
      ))}
    </div>
  );
}
