// A modal dialog element: opened as modal when shown, the focus kept inside while it is open
// and given back to where it was when it closes. Escape (the dialog's cancel) calls onCancel.
import {useEffect, useLayoutEffect, useRef, useState} from 'react';
import {useLatest} from '../app/useLatest.js';

const FOCUSABLE =
  'button:not(:disabled), input:not(:disabled), select:not(:disabled), ' +
  'textarea:not(:disabled), [href], [tabindex]:not([tabindex="-1"])';

// In document order (some DOM implementations return a selector list grouped by selector).
export function focusableIn(container) {
  return [...container.querySelectorAll(FOCUSABLE)]
    .filter((element) => !element.closest('[hidden], [inert]'))
    .sort((a, b) => (a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING ? -1 : 1));
}

export function ModalDialog({className, labelledBy, onCancel, initialFocus, children}) {
  const dialog = useRef(null);
  const cancelRef = useLatest(onCancel);
  // The dialog opens once; its focus target is the one given when it opens.
  const [focusTarget] = useState(initialFocus);

  useLayoutEffect(() => {
    const element = dialog.current;
    const returnTo = document.activeElement;
    if (typeof element.showModal === 'function') {
      element.showModal();
    } else {
      element.setAttribute('open', '');
    }
    const first = focusTarget ? element.querySelector(focusTarget) : null;
    if (first) {
      first.focus();
    } else if (!element.contains(document.activeElement)) {
      (focusableIn(element)[0] ?? element).focus();
    }
    return () => {
      if (typeof element.close === 'function' && element.open) {
        element.close();
      }
      if (returnTo instanceof HTMLElement && returnTo.isConnected) {
        returnTo.focus({preventScroll: true});
      }
    };
  }, [focusTarget]);

  useEffect(() => {
    const element = dialog.current;
    const onCancelEvent = (event) => {
      event.preventDefault();
      cancelRef.current?.();
    };
    element.addEventListener('cancel', onCancelEvent);
    return () => element.removeEventListener('cancel', onCancelEvent);
  }, [cancelRef]);

  // Tab and Shift+Tab wrap at the ends, so the focus stays inside.
  function onKeyDown(event) {
    if (event.key === 'Escape' && !event.defaultPrevented && !event.nativeEvent.isComposing) {
      event.preventDefault();
      cancelRef.current?.();
      return;
    }
    if (event.key !== 'Tab') {
      return;
    }
    const items = focusableIn(dialog.current);
    if (items.length === 0) {
      event.preventDefault();
      return;
    }
    const first = items[0];
    const last = items[items.length - 1];
    if (
      event.shiftKey &&
      (document.activeElement === first || !dialog.current.contains(document.activeElement))
    ) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && document.activeElement === last) {
      event.preventDefault();
      first.focus();
    }
  }

  return (
    <dialog
      ref={dialog}
      className={className}
      aria-labelledby={labelledBy}
      tabIndex={-1}
      onKeyDown={onKeyDown}
    >
      {children}
    </dialog>
  );
}
