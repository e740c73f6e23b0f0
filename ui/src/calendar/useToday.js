import {useSyncExternalStore} from 'react';
import {dateKey, localMidnight} from './dates.js';

// Wakes the subscriber when the local day changes.
function subscribeToMidnight(changed) {
  let timer = null;
  const arm = () => {
    const now = new Date();
    const next = localMidnight(now.getFullYear(), now.getMonth(), now.getDate() + 1);
    timer = setTimeout(
      () => {
        changed();
        arm();
      },
      Math.max(1000, next - now.getTime()),
    );
  };
  arm();
  return () => clearTimeout(timer);
}

function todayKey() {
  return dateKey(Date.now());
}

// Today's date key; a component using it is drawn again when the day changes.
export function useToday() {
  return useSyncExternalStore(subscribeToMidnight, todayKey);
}
