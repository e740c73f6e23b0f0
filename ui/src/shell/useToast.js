import {useCallback, useEffect, useState} from 'react';

export const TOAST_MS = 3500;

// One toast at a time: a [zh, en] pair shown for 3.5 s; another text set meanwhile restarts the
// time.
export function useToast() {
  const [toast, setToast] = useState(null);
  useEffect(() => {
    if (toast === null) {
      return undefined;
    }
    const timer = setTimeout(() => setToast(null), TOAST_MS);
    return () => clearTimeout(timer);
  }, [toast]);
  const showToast = useCallback((pair) => {
    setToast((shown) =>
      shown && shown[0] === pair[0] && shown[1] === pair[1] ? shown : [...pair],
    );
  }, []);
  return [toast, showToast];
}
