// The page-title lookup of a new web link: 600 ms after the address was last edited the title is
// asked for, and fills in the name unless the user has written one.
import {useEffect, useRef, useState} from 'react';
import {completeUrl, hostName, webAddress} from './completeUrl.js';

export const LOOKUP_DELAY_MS = 600;

export const NO_TITLE = Object.freeze({
  message: '网站未提供标题，可自行修改名称',
  message_en: 'No title provided. You can edit the name.',
});

// state: "idle", "loading", "ready" or "failed"; error: the cause of the last failed lookup.
export function useTitleLookup({
  kind,
  address,
  fetchTitle,
  shell,
  nameTouched,
  setName,
  webMetadata,
}) {
  const [state, setState] = useState('idle');
  const [error, setError] = useState(null);
  const sequence = useRef(0);

  useEffect(() => {
    sequence.current += 1;
    const run = sequence.current;
    const current = () => run === sequence.current;
    if (kind !== 'web') {
      setState('idle');
      return undefined;
    }
    const url = webAddress(address);
    if (!url) {
      setState('idle');
      return undefined;
    }
    if (!nameTouched.current) {
      setName(hostName(url));
    }
    if (!fetchTitle || !shell) {
      setState('idle');
      return undefined;
    }
    setState('loading');
    setError(null);
    const timer = setTimeout(() => {
      webMetadata(completeUrl(address)).then(
        (answer) => {
          if (!current()) {
            return;
          }
          const title = answer ? answer.title : null;
          if (typeof title === 'string' && title !== '') {
            if (!nameTouched.current) {
              setName(title);
            }
            setState('ready');
          } else {
            setError(NO_TITLE);
            setState('failed');
          }
        },
        (cause) => {
          if (current()) {
            setError(cause);
            setState('failed');
          }
        },
      );
    }, LOOKUP_DELAY_MS);
    return () => {
      clearTimeout(timer);
      sequence.current += 1;
    };
  }, [kind, address, fetchTitle, shell]);

  return {state, error};
}
