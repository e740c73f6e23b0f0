// Where a context menu opens, and which keys open it.

const ENABLED_CONTROL = 'button:not(:disabled), input:not(:disabled)';

// The menu anchor {x, y, trigger} of a pointer or key event. The trigger (which gets the focus
// back) is the enabled control around the target inside the handling element, else that
// element's name button, else its selection box, else the element itself.
export function menuAnchor(event) {
  const owner = event.currentTarget;
  const control = event.target instanceof Element ? event.target.closest(ENABLED_CONTROL) : null;
  const trigger =
    (control && owner.contains(control) ? control : null) ??
    owner.querySelector('.resource-name:not(:disabled)') ??
    owner.querySelector('.resource-copy input:not(:disabled)') ??
    owner;
  if (event.type.startsWith('key')) {
    const box = trigger.getBoundingClientRect();
    return {x: box.left, y: box.bottom, trigger};
  }
  return {x: event.clientX, y: event.clientY, trigger};
}

export function isMenuKey(event) {
  return (
    !event.repeat &&
    (event.key === 'ContextMenu' || (event.key === 'F10' && Boolean(event.shiftKey)))
  );
}
