// The anchored popover of the fields: a list of choices or a small dialog (the calendar).
import {useCallback, useEffect, useLayoutEffect, useRef, useState} from 'react';
import {useLatest} from '../app/useLatest.js';
import {createPortal} from 'react-dom';

const MARGIN = 12;
const GAP = 6;
const EDGE = 18;

// Where the panel goes, from the anchor's box, the window's inner size and the height of the
// panel's content. Opens upwards only when below is too small and above is roomier.
export function placeFieldPanel({anchor, windowWidth, windowHeight, contentHeight, dialog}) {
  const width = Math.min(windowWidth - 24, Math.max(anchor.width, dialog ? 302 : 176));
  const roomBelow = windowHeight - anchor.bottom - EDGE;
  const roomAbove = anchor.top - EDGE;
  const limit = dialog ? 372 : 336;
  const wanted = Math.min(contentHeight + 2, limit);
  const upwards = roomBelow < wanted && roomAbove > roomBelow;
  const left = Math.max(MARGIN, Math.min(anchor.left, windowWidth - width - MARGIN));
  const maxHeight = Math.max(40, Math.min(limit, upwards ? roomAbove : roomBelow));
  const height = Math.min(contentHeight + 2, maxHeight);
  const top = Math.max(
    MARGIN,
    Math.min(
      upwards ? anchor.top - height - GAP : anchor.bottom + GAP,
      windowHeight - height - MARGIN,
    ),
  );
  return {left, top, width, maxHeight, upwards};
}

export function FieldPanel({anchor, id, role, label, onClose, children}) {
  const panel = useRef(null);
  const [place, setPlace] = useState(null);
  const dialog = role === 'dialog';
  const closeRef = useLatest(onClose);

  const measure = useCallback(() => {
    if (!anchor || !panel.current) {
      return;
    }
    setPlace(
      placeFieldPanel({
        anchor: anchor.getBoundingClientRect(),
        windowWidth: window.innerWidth,
        windowHeight: window.innerHeight,
        contentHeight: panel.current.scrollHeight,
        dialog,
      }),
    );
  }, [anchor, dialog]);

  useLayoutEffect(measure, [measure]);

  useEffect(() => {
    const outside = (target) =>
      target instanceof Node && !panel.current?.contains(target) && !anchor?.contains(target);
    const onScroll = (event) => {
      if (!panel.current?.contains(event.target)) {
        measure();
      }
    };
    const onPress = (event) => {
      if (outside(event.target)) {
        closeRef.current?.(false);
      }
    };
    window.addEventListener('resize', measure);
    window.addEventListener('scroll', onScroll, true);
    document.addEventListener('pointerdown', onPress, true);
    document.addEventListener('focusin', onPress, true);
    return () => {
      window.removeEventListener('resize', measure);
      window.removeEventListener('scroll', onScroll, true);
      document.removeEventListener('pointerdown', onPress, true);
      document.removeEventListener('focusin', onPress, true);
    };
  }, [anchor, measure, closeRef]);

  const onKeyDown = (event) => {
    if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      closeRef.current?.(true);
    }
  };

  const style = place
    ? {left: place.left, top: place.top, width: place.width, maxHeight: place.maxHeight}
    : {visibility: 'hidden'};
  const content = (
    <div
      ref={panel}
      id={id}
      role={role}
      aria-label={label}
      className={`field-panel${place?.upwards ? ' upwards' : ''}`}
      style={style}
      onKeyDown={onKeyDown}
    >
      {children}
    </div>
  );
  if (dialog) {
    return content;
  }
  const host = anchor?.closest('dialog[open]') ?? document.body;
  return createPortal(content, host);
}
