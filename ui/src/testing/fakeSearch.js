// The search commands of the sample library, answered the way the back end answers them: search
// sessions, the two lanes ("quick" and "page") with their request ids and cancellation, the quick
// search of 30 best matches, the paged search with filters, sorts and keyset-like cursors, and
// `stale_cursor` when the library or the criteria changed. Tests and the development harness only.

const QUICK_LIMIT = 30;
const PAGE_SIZE = 100;
const LARGEST_TIME = 8.64e15;
const LAST_OFFSET = 4294967195;

function failure(code, message, messageEn) {
  return {code, message, message_en: messageEn};
}

export const SEARCH_CANCELLED = Object.freeze(
  failure('search_cancelled', '搜索已取消', 'Search cancelled.'),
);
const NUL_TEXT = ['搜索内容不能包含空字符', 'Search text cannot contain null characters.'];

function invalid(message, messageEn) {
  return failure('invalid_input', message, messageEn);
}

function normalized(text) {
  return String(text ?? '')
    .trim()
    .normalize('NFC');
}

// The match class of an item for a query (lower-case NFC): 0 exact name, 1 name prefix, 2 name
// contains, 3 location only; null when it does not match.
function matchOf(item, needle) {
  const name = String(item.name).normalize('NFC').toLowerCase();
  if (name === needle) {
    return {rank: 0, field: 'name'};
  }
  if (name.startsWith(needle)) {
    return {rank: 1, field: 'name'};
  }
  if (name.includes(needle)) {
    return {rank: 2, field: 'name'};
  }
  if (
    String(item.location ?? '')
      .normalize('NFC')
      .toLowerCase()
      .includes(needle)
  ) {
    return {rank: 3, field: item.kind === 'web' ? 'url' : 'path'};
  }
  return null;
}

function byRelevance(a, b) {
  return (
    a.rank - b.rank || compareText(a.item.name, b.item.name) || compareText(a.item.id, b.item.id)
  );
}

function compareText(a, b) {
  return a < b ? -1 : a > b ? 1 : 0;
}

const SORTS = {
  relevance: byRelevance,
  name: (a, b) => compareText(a.item.name, b.item.name) || compareText(a.item.id, b.item.id),
  modified: (a, b) => b.item.modified_at - a.item.modified_at || compareText(a.item.id, b.item.id),
};

// `source(needle)` yields every searchable item (resources with their workspace ids, and
// workspaces as items of kind "workspace"); it may skip items that cannot match the lower-case
// needle. `delay(lane, request)` may return the ms an answer waits (the search can be cancelled
// meanwhile); `virtual` marks a generated source searched in its own order, stopping once a page
// is full.
export function createSearchService({
  triple,
  source,
  delay = () => 0,
  virtual = false,
  now = () => Date.now(),
}) {
  let session = null;
  let sessionCount = 0;
  const lanes = {quick: null, page: null};
  const log = [];

  function claim(lane, args) {
    if (!session || args.session !== session) {
      throw SEARCH_CANCELLED;
    }
    const requestId = args.request?.request_id ?? args.request?.request?.request_id;
    const held = lanes[lane];
    if (held && held.requestId >= requestId) {
      throw SEARCH_CANCELLED;
    }
    if (held) {
      held.cancelled = true;
    }
    const entry = {requestId, cancelled: false};
    lanes[lane] = entry;
    return entry;
  }

  async function run(lane, args, answer) {
    const entry = claim(lane, args);
    log.push({lane, requestId: entry.requestId, at: now()});
    const wait = delay(lane, args);
    if (wait > 0) {
      await new Promise((resolve) => setTimeout(resolve, wait));
    }
    if (entry.cancelled) {
      throw SEARCH_CANCELLED;
    }
    const result = answer();
    if (entry.cancelled) {
      throw SEARCH_CANCELLED;
    }
    return result;
  }

  function matches(needle, keep, limit) {
    const found = [];
    for (const item of source(needle)) {
      if (!keep(item)) {
        continue;
      }
      const match = matchOf(item, needle);
      if (match) {
        found.push({item, ...match});
        if (virtual && found.length >= limit) {
          break;
        }
      }
    }
    return found;
  }

  function checkText(query) {
    if (query.includes('\u0000')) {
      throw invalid(...NUL_TEXT);
    }
  }

  function quick(request) {
    const query = normalized(request.query);
    checkText(query);
    if ([...query].length > 256) {
      throw invalid('搜索内容过长', 'The search text is too long.');
    }
    const page = {...triple(), items: [], has_more: false};
    if (query === '') {
      return {request_id: request.request_id, page};
    }
    const keep = (item) =>
      (request.kind === 'all' || item.kind === request.kind) &&
      (!request.workspace_id ||
        item.id === request.workspace_id ||
        (item.workspace_ids ?? []).includes(request.workspace_id));
    const found = matches(query.toLowerCase(), keep, QUICK_LIMIT + 1);
    if (!virtual) {
      found.sort(byRelevance);
    }
    page.items = found
      .slice(0, QUICK_LIMIT)
      .map(({item, field}) => ({...item, match_field: field}));
    page.has_more = found.length > QUICK_LIMIT;
    return {request_id: request.request_id, page};
  }

  function checkPageRequest(args) {
    const {request} = args;
    const query = normalized(request.request.query);
    checkText(query);
    const length = [...query].length;
    if (length < 1 || length > 256) {
      throw invalid('请输入 1–256 字搜索内容', 'Enter between 1 and 256 characters to search.');
    }
    if (!['all', 'file', 'web', 'workspace'].includes(request.request.kind)) {
      throw invalid('资料类型无效', 'The resource type is invalid.');
    }
    if (!SORTS[request.sort]) {
      throw invalid('排序条件无效', 'The sort order is invalid.');
    }
    const bound = (value) =>
      value === undefined ||
      value === null ||
      (Number.isFinite(value) && Math.abs(value) <= LARGEST_TIME);
    const from = request.modified_from;
    const to = request.modified_to;
    if (!bound(from) || !bound(to) || (from != null && to != null && !(from < to))) {
      throw invalid('请选择有效的修改时间范围', 'Select a valid modification date range.');
    }
    const prefix =
      request.path_prefix == null ? null : String(request.path_prefix).normalize('NFC');
    if (
      prefix !== null &&
      (prefix.includes('\u0000') || new TextEncoder().encode(prefix).length > 8192)
    ) {
      throw invalid('路径筛选内容无效', 'The path filter is invalid.');
    }
    return {query, prefix};
  }

  function criteriaKey(request, query, prefix) {
    return JSON.stringify([
      query,
      request.request.workspace_id ?? null,
      request.request.kind,
      request.sort,
      request.modified_from ?? null,
      request.modified_to ?? null,
      prefix,
    ]);
  }

  function paged(args) {
    const {request} = args;
    const {query, prefix} = checkPageRequest(args);
    const criteria = criteriaKey(request, query, prefix);
    const offset = request.offset ?? 0;
    const state = triple();
    if (offset > 0) {
      const cursor = request.cursor;
      if (
        !cursor ||
        cursor.session !== state.session ||
        cursor.permission_version !== state.permission_version ||
        cursor.revision !== state.revision ||
        cursor.criteria !== criteria ||
        cursor.next_offset !== offset
      ) {
        throw failure(
          'stale_cursor',
          '搜索结果或条件已变化，请从第一页重新加载',
          'The search results or criteria have changed. Reload from the first page.',
        );
      }
    }
    const inner = request.request;
    const keep = (item) => {
      if (inner.kind !== 'all' && item.kind !== inner.kind) {
        return false;
      }
      if (
        inner.workspace_id &&
        item.id !== inner.workspace_id &&
        !(item.workspace_ids ?? []).includes(inner.workspace_id)
      ) {
        return false;
      }
      if (request.modified_from != null && item.modified_at < request.modified_from) {
        return false;
      }
      if (request.modified_to != null && item.modified_at >= request.modified_to) {
        return false;
      }
      return (
        prefix === null || (item.kind !== 'workspace' && String(item.location).startsWith(prefix))
      );
    };
    const found = matches(query.toLowerCase(), keep, offset + PAGE_SIZE + 1);
    if (!virtual) {
      found.sort(SORTS[request.sort]);
    }
    const items = found
      .slice(offset, offset + PAGE_SIZE)
      .map(({item, field}) => ({...item, match_field: field}));
    const hasMore = found.length > offset + PAGE_SIZE;
    if (hasMore && offset > LAST_OFFSET) {
      throw invalid('搜索分页范围过大', 'The requested search page is too far ahead.');
    }
    const answer = {request_id: inner.request_id, page: {...state, items, has_more: hasMore}};
    if (hasMore) {
      answer.next_cursor = {...state, criteria, next_offset: offset + PAGE_SIZE};
    }
    return answer;
  }

  function checkSession(args) {
    if (!session || args.session !== session) {
      throw SEARCH_CANCELLED;
    }
  }

  const handlers = {
    begin_search_session() {
      for (const lane of Object.keys(lanes)) {
        if (lanes[lane]) {
          lanes[lane].cancelled = true;
        }
        lanes[lane] = null;
      }
      sessionCount += 1;
      session = `search-session-${sessionCount}`;
      return session;
    },
    search: (args) => run('quick', args, () => quick(args.request)),
    search_page: (args) => run('page', args, () => paged(args)),
    cancel_search(args) {
      checkSession(args);
      const held = lanes[args.lane];
      if (held && held.requestId > args.requestId) {
        return false;
      }
      if (held && held.requestId === args.requestId) {
        held.cancelled = true;
        return true;
      }
      if (held) {
        held.cancelled = true;
      }
      lanes[args.lane] = {requestId: args.requestId, cancelled: true};
      return true;
    },
  };

  return {handlers, log, lanes, currentSession: () => session};
}
