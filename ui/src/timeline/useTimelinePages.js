// The timeline's pages: each read checked against an overview read just before it, reloads that
// bring back at least as many events as were shown, "Load more" along the cursor, and a
// generation that voids the answers of a superseded load.
import {useEffect, useEffectEvent, useRef, useState} from 'react';
import {useLatest} from '../app/useLatest.js';
import {useSyncedState} from '../app/useSyncedState.js';
import {sameCatalogState} from '../client/catalogState.js';
import {errorCode} from '../client/errors.js';

export const RESOURCES_CHANGED = Object.freeze({
  message: '资料状态已更新，请刷新后重试',
  message_en: 'Resources changed. Refresh and try again.',
});
export const PAGINATION_UNAVAILABLE = Object.freeze({
  message: '时间线分页信息无效，请刷新后重试',
  message_en: 'Timeline pagination is unavailable. Refresh and try again.',
});

// Thrown inside a load whose generation moved on; never shown.
const SUPERSEDED = Symbol('superseded');

function consistentWith(page, overview) {
  return (
    page.session === overview.session &&
    page.permission_version === overview.permission_version &&
    page.revision >= overview.revision
  );
}

function joined(earlier, next) {
  return {...next, events: earlier.events.concat(next.events)};
}

// `request`: the first page's TimelineRequest; `pageKey`: its key with the reset counter.
export function useTimelinePages({
  shell,
  commands,
  request,
  pageKey,
  reloadCounter,
  refreshRevision,
}) {
  const [shown, setShown, shownRef] = useSyncedState(null);
  const [loading, setLoading] = useState(shell);
  const [error, setError] = useState(null);
  const busy = useRef(false);
  const generation = useRef(0);
  const latest = useLatest({request, pageKey});

  async function readPage(G, offset, cursor) {
    const check = () => {
      if (G !== generation.current) {
        throw SUPERSEDED;
      }
    };
    const wanted = {...latest.current.request, offset};
    if (cursor) {
      wanted.cursor = cursor;
    }
    for (let attempt = 1; attempt <= 2; attempt += 1) {
      const overview = await commands.overview();
      check();
      const page = await commands.timeline(wanted);
      check();
      if (consistentWith(page, overview)) {
        return page;
      }
    }
    throw RESOURCES_CHANGED;
  }

  async function readFirstPages(G, keep) {
    let result = await readPage(G, 0, null);
    const enough = keep ? keep.events.length : 0;
    while (result.has_more && result.next_cursor && result.events.length < enough) {
      const next = await readPage(G, result.next_cursor.next_offset, result.next_cursor);
      if (!sameCatalogState(next, result)) {
        throw RESOURCES_CHANGED;
      }
      result = joined(result, next);
    }
    return result;
  }

  async function readMore(G, keep) {
    if (!keep.next_cursor) {
      throw PAGINATION_UNAVAILABLE;
    }
    let next;
    try {
      next = await readPage(G, keep.next_cursor.next_offset, keep.next_cursor);
    } catch (failure) {
      if (errorCode(failure) === 'stale_cursor') {
        return readPage(G, 0, null);
      }
      throw failure;
    }
    return sameCatalogState(next, keep) ? joined(keep, next) : readPage(G, 0, null);
  }

  async function load(more) {
    if (!shell || (more && busy.current)) {
      return;
    }
    generation.current += 1;
    const G = generation.current;
    const key = latest.current.pageKey;
    const current = shownRef.current;
    const keep = current && current.key === key ? current.page : null;
    busy.current = true;
    setLoading(true);
    setError(null);
    if (!more && !keep) {
      setShown(null);
    }
    try {
      const page = more && keep ? await readMore(G, keep) : await readFirstPages(G, keep);
      if (G !== generation.current) {
        return;
      }
      setShown({key, page});
    } catch (failure) {
      if (failure !== SUPERSEDED && G === generation.current) {
        setShown(null);
        setError({cause: failure});
      }
    } finally {
      if (G === generation.current) {
        busy.current = false;
        setLoading(false);
      }
    }
  }

  const reload = useEffectEvent(() => load(false));
  useEffect(() => {
    reload();
    return () => {
      generation.current += 1;
      busy.current = false;
    };
  }, [pageKey, reloadCounter, refreshRevision]);

  const page = shown && shown.key === pageKey ? shown.page : null;
  return {page, loading, error, loadMore: () => load(true)};
}
