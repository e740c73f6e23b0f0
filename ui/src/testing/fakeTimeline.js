// The `timeline` command of the sample library, answered the way the back end answers it: the
// request checks, the filter and basis, the workspace by its current links, 100 events a page
// newest first with a cursor, `stale_cursor`, and the month's calendar counts. Tests and the
// development harness only.

const PAGE_SIZE = 100;
const LARGEST_TIME = 8.64e15;
const LONGEST_MONTH_MS = 2764800000;

function invalid(message, messageEn) {
  return {code: 'invalid_input', message, message_en: messageEn};
}

const FILTER_KINDS = {
  modified: (kind) => kind === 'file_modified',
  discovered: (kind) => kind === 'file_discovered',
  opened: (kind) => kind === 'opened',
  system: (kind) => !['file_modified', 'file_discovered', 'opened'].includes(kind),
  all: () => true,
};

function finite(value) {
  return Number.isFinite(value) && Math.abs(value) <= LARGEST_TIME;
}

function checkRequest(request) {
  if (!FILTER_KINDS[request.filter] || !['file_modified', 'observed'].includes(request.basis)) {
    throw invalid('时间线筛选条件无效', 'The timeline filter is invalid.');
  }
  const {from, to} = request;
  if (
    !finite(request.month_from) ||
    !finite(request.month_to) ||
    !(request.month_from < request.month_to) ||
    (from != null && !finite(from)) ||
    (to != null && !finite(to)) ||
    (from != null && to != null && !(from < to))
  ) {
    throw invalid('请选择有效的时间范围', 'Select a valid date range.');
  }
  const bounds = request.day_boundaries;
  const valid =
    Array.isArray(bounds) &&
    bounds.length >= 2 &&
    bounds.length <= 32 &&
    bounds.every(finite) &&
    bounds.every((value, index) => index === 0 || value > bounds[index - 1]) &&
    bounds[0] === request.month_from &&
    bounds.at(-1) === request.month_to &&
    request.month_to - request.month_from <= LONGEST_MONTH_MS;
  if (!valid) {
    throw invalid(
      '日历日期边界无效，请刷新后重试',
      'The calendar date boundaries are invalid. Refresh and try again.',
    );
  }
}

// `activities`: [{id, kind, name, at, source, file_modified_at, resource_id}]; `resource(id)`
// gives the ResourceItem of an id (or null); `linked(resourceId, workspaceId)` the current links.
export function createTimelineService({triple, activities, resource, linked}) {
  function effectiveAt(activity, basis) {
    if (
      basis === 'file_modified' &&
      activity.kind === 'file_modified' &&
      activity.file_modified_at > 0
    ) {
      return activity.file_modified_at;
    }
    return activity.at;
  }

  function matching(request) {
    const keep = FILTER_KINDS[request.filter];
    return activities()
      .filter((activity) => keep(activity.kind))
      .filter(
        (activity) =>
          !request.workspace_id ||
          (activity.resource_id && linked(activity.resource_id, request.workspace_id)),
      )
      .map((activity) => ({activity, effective: effectiveAt(activity, request.basis)}));
  }

  function criteriaOf(request) {
    return JSON.stringify([
      request.from ?? null,
      request.to ?? null,
      request.month_from,
      request.month_to,
      request.filter,
      request.basis,
      request.workspace_id ?? null,
    ]);
  }

  function timeline({request}) {
    checkRequest(request);
    const state = triple();
    const criteria = criteriaOf(request);
    const offset = request.offset ?? 0;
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
        throw {
          code: 'stale_cursor',
          message: '时间线或条件已变化，请从第一页重新加载',
          message_en: 'The timeline or conditions have changed. Reload from the first page.',
        };
      }
    }
    const all = matching(request);
    const from = request.from ?? request.month_from;
    const to = request.to ?? request.month_to;
    const events = all
      .filter(({effective}) => effective >= from && effective < to)
      .sort((a, b) => b.effective - a.effective || (a.activity.id < b.activity.id ? 1 : -1));
    const bounds = request.day_boundaries;
    const calendar = bounds.slice(0, -1).map((start, index) => ({
      at: start,
      count: all.filter(({effective}) => effective >= start && effective < bounds[index + 1])
        .length,
    }));
    const shown = events.slice(offset, offset + PAGE_SIZE);
    const hasMore = events.length > offset + PAGE_SIZE;
    const page = {
      ...state,
      events: shown.map(({activity, effective}) => ({
        activity: {
          id: activity.id,
          kind: activity.kind,
          name: activity.name ?? '',
          at: activity.at,
          source: activity.source ?? 'app',
          file_modified_at: activity.file_modified_at ?? null,
        },
        resource: activity.resource_id ? resource(activity.resource_id) : null,
        effective_at: effective,
      })),
      calendar,
      has_more: hasMore,
    };
    if (hasMore) {
      page.next_cursor = {...state, criteria, next_offset: offset + PAGE_SIZE};
    }
    return page;
  }

  return {handlers: {timeline}};
}
