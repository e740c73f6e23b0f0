// The page-title lookup of a new web link: 600 ms after the address was last edited the title is
// asked for, and fills in the name unless the user has written one.
import {useEffect, useEffectEvent, useRef, useState} from 'react';
import {completeUrl, hostName, webAddress} from './completeUrl.js';

export const LOOKUP_DELAY_MS = 600;

export const NO_TITLE = Object.freeze({
  message: '网站未提供标题，可自行修改名称',
  message_en: 'No title provided. You can edit the name.',
});

// state: "idle", "loading", "ready" or "failed"; error: the cause of the last failed lookup.
// `nameTouched`: a ref, true once the user wrote a name; `setName` sets the name text.
export function useTitleLookup({
  kind,
  address,
  fetchTitle,
  shell,
  nameTouched,
  setName,
  webMetadata,
}) {
  const url = kind === 'web' ? webAddress(address) : null;
  const host = url ? hostName(url) : null;
  const looking = host !== null && fetchTitle && shell;
  // A lookup belongs to the address, the checkbox and the kind it was started for; a change of
  // any of them starts the next (while drawing: the state never shows an outdated lookup).
  const key = JSON.stringify([kind, address, fetchTitle, shell]);
  const [lookup, setLookup] = useState(() => ({key, state: looking ? 'loading' : 'idle'}));
  if (lookup.key !== key) {
    setLookup({key, state: looking ? 'loading' : 'idle'});
  }
  const sequence = useRef(0);
  const fillName = useEffectEvent((name) => {
    if (!nameTouched.current) {
      setName(name);
    }
  });
  const ask = useEffectEvent((target) => webMetadata(target));

  useEffect(() => {
    sequence.current += 1;
    const run = sequence.current;
    if (host === null) {
      return undefined;
    }
    fillName(host);
    if (!looking) {
      return undefined;
    }
    const settle = (result) =>
      setLookup((current) => (run === sequence.current && current.key === key ? result : current));
    const timer = setTimeout(() => {
      ask(completeUrl(address)).then(
        (answer) => {
          const title = answer ? answer.title : null;
          if (typeof title === 'string' && title !== '') {
            if (run === sequence.current) {
              fillName(title);
            }
            settle({key, state: 'ready'});
          } else {
            settle({key, state: 'failed', error: NO_TITLE});
          }
        },
        (cause) => settle({key, state: 'failed', error: cause}),
      );
    }, LOOKUP_DELAY_MS);
    return () => {
      clearTimeout(timer);
      sequence.current += 1;
    };
  }, [key, host, looking, address]);

  return {state: lookup.state, error: lookup.state === 'failed' ? lookup.error : null};
}
