// The catalogue state triple {session, permission_version, revision} that every catalogue answer
// and catalog-changed carry, and the small pure helpers the consistency rules are built from.

export const PAGE_CACHE_LIMIT = 12;

// The known state starts empty: no session known yet.
export const EMPTY_KNOWN_STATE = Object.freeze({session: '', version: 0, revision: 0});

export function knownStateOf(record) {
  return {session: record.session, version: record.permission_version, revision: record.revision};
}

export function sameCatalogState(a, b) {
  return (
    a.session === b.session &&
    a.permission_version === b.permission_version &&
    a.revision === b.revision
  );
}

// True when `record` (an answer or payload) belongs to another session or permission version
// than `known`: such a difference always means a full reset.
export function otherSessionOrVersion(record, known) {
  return record.session !== known.session || record.permission_version !== known.version;
}

// True when two records (answers) differ in session or permission version.
export function recordsDifferInSessionOrVersion(a, b) {
  return a.session !== b.session || a.permission_version !== b.permission_version;
}

export function pageCacheKey(workspaceId, kind, mode) {
  return JSON.stringify([workspaceId, kind, mode]);
}

// The workspace page cache: an insertion-ordered map of at most 12 first pages. Reading does not
// refresh an entry's age; writing a key again makes it the newest.
export function createPageCache(limit = PAGE_CACHE_LIMIT) {
  const entries = new Map();
  return {
    get: (key) => entries.get(key),
    put(key, page) {
      entries.delete(key);
      while (entries.size >= limit) {
        entries.delete(entries.keys().next().value);
      }
      entries.set(key, page);
    },
    clear: () => entries.clear(),
    keys: () => [...entries.keys()],
  };
}

// A cached page is usable only in exactly the known catalogue state and while no change is owed.
export function usableCachedPage(page, known, changesPending) {
  if (!page || changesPending) {
    return null;
  }
  return !otherSessionOrVersion(page, known) && page.revision === known.revision ? page : null;
}

// The ids of a list of shown items, kept beside the list so that appending a page to a long list
// does not read the whole list again. An id set moves on to the list it was extended for.
const shownIds = new WeakMap();

function idsOf(items) {
  let ids = shownIds.get(items);
  if (!ids) {
    ids = new Set(items.map((item) => item.id));
    shownIds.set(items, ids);
  }
  return ids;
}

// The shown page with the next page appended: the new page's fields, the shown items followed by
// the new items not already shown.
export function appendPage(shown, next) {
  const ids = idsOf(shown.items);
  const added = [];
  for (const item of next.items) {
    if (!ids.has(item.id)) {
      ids.add(item.id);
      added.push(item);
    }
  }
  const items = shown.items.concat(added);
  shownIds.delete(shown.items);
  shownIds.set(items, ids);
  return {...next, items};
}

// Several pages read one after the other, as one page: the last page's fields, all the items.
export function joinPages(pages) {
  const last = pages[pages.length - 1];
  return {...last, items: pages.flatMap((page) => page.items)};
}
