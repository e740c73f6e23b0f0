// What a full search sends: the SearchPageRequest of the committed criteria, and the checks of a
// page answer.
import {localErrors} from '../client/errors.js';
import {dayAfter, parseDateKey} from '../calendar/dates.js';

export const SORTS = ['relevance', 'name', 'modified'];

// `criteria`: {committed: {query, path}, kind, sort, scope ("all", "current" or a workspace id),
// workspaceId (the current workspace), from, to (date keys or empty)}. The query and the path go
// as typed; absent fields are left out.
export function searchPageRequest(criteria, requestId, offset, cursor) {
  const {committed, kind, sort, scope, workspaceId, from, to} = criteria;
  let workspace = scope;
  if (scope === 'all') {
    workspace = null;
  } else if (scope === 'current') {
    workspace = workspaceId ?? null;
  }
  const request = {
    request: {request_id: requestId, query: committed.query, workspace_id: workspace, kind},
    offset,
    sort,
  };
  if (offset > 0 && cursor) {
    request.cursor = cursor;
  }
  if (from) {
    request.modified_from = parseDateKey(from);
  }
  if (to) {
    request.modified_to = dayAfter(to);
  }
  if (committed.path !== '') {
    request.path_prefix = committed.path;
  }
  return request;
}

// The JSON text that names the criteria of the results on screen.
export function criteriaKeyOf(criteria) {
  const {committed, kind, sort, scope, workspaceId, from, to} = criteria;
  return JSON.stringify([committed, kind, sort, scope, workspaceId ?? null, from, to]);
}

// A page answer as the list load takes it: the id must be echoed; a page with more results must
// carry its cursor (reported after the catalogue-state checks, as `paginationError`).
export function checkedSearchAnswer(answer, requestId) {
  if (!answer || answer.request_id !== requestId) {
    throw localErrors.searchMismatch;
  }
  const cursor = answer.next_cursor ?? null;
  return {
    page: answer.page,
    cursor,
    paginationError:
      answer.page.has_more && !cursor ? localErrors.searchPaginationIncomplete : null,
  };
}
