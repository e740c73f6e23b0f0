// Where a view's list comes from. The consistency engine asks the view's source for the page of a
// list load and for the re-read of a refresh; everything else (generations, the catalogue state
// checks, appending, the banner) is the engine's. A source is an object with:
//   pageRequest(ctx) → null (no list) or {run() → Promise<{page, cursor, paginationError?}>,
//     cancel?()}; a paginationError is raised once the page passed the catalogue-state checks
//   reread(ctx, isCurrent) → null (nothing to re-read) or Promise<{pages, cursor} | null>; null
//     means the run was dropped because isCurrent() turned false after an answer
//   nextOffset(ctx) → the offset "Load more" asks for, or null
//   skipLoad?(ctx) → true while the view's criteria are not ready to be loaded
//   loadFailed?(error, ctx) → true when the source handled a failure itself
//   accepted?(ctx) → told when a page of the load is shown
//   onReset?(ctx) → told when the catalogue is reset
// ctx: {view, workspaceId, kind, mode, offset, page, cursor, commands, search}; `search` is the
// full search's part of the App (see app/fullSearch.js).
import {checkedSearchAnswer, searchPageRequest} from '../search/searchRequest.js';
import {errorCode} from './errors.js';

export const PAGE_SIZE = 100;

export function resourceQuery({view, workspaceId, kind, mode, offset}) {
  return {
    workspace_id: view === 'workspace' ? workspaceId : null,
    kind,
    mode: view === 'favorites' ? 'favorites' : mode,
    offset,
  };
}

// The library lists of home, favorites and a workspace: `resources`, 100 items a page.
export const resourceListSource = Object.freeze({
  pageRequest(ctx) {
    return {
      run: async () => ({page: await ctx.commands.resources(resourceQuery(ctx)), cursor: null}),
    };
  },

  // Reads from offset 0 as many pages as cover what is shown (at least one page), stopping after
  // a page without has_more.
  reread(ctx, isCurrent) {
    const shownCount = ctx.page ? ctx.page.items.length : 0;
    const limit = Math.max(PAGE_SIZE, shownCount);
    return (async () => {
      const pages = [];
      for (let offset = 0; offset < limit; offset += PAGE_SIZE) {
        const page = await ctx.commands.resources(resourceQuery({...ctx, offset}));
        if (!isCurrent()) {
          return null;
        }
        pages.push(page);
        if (!page.has_more) {
          break;
        }
      }
      return {pages, cursor: null};
    })();
  },

  nextOffset(ctx) {
    return ctx.offset + PAGE_SIZE;
  },
});

// The full search: `search_page` over the committed criteria, the lane "page" of the search
// session. Each page search takes a new request id, held while it runs; a superseded one is
// cancelled quietly. "Load more" follows the cursor; an outdated cursor starts again at page one.
export const searchListSource = Object.freeze({
  skipLoad(ctx) {
    return ctx.search.inputPending;
  },

  pageRequest(ctx) {
    const {search} = ctx;
    if (search.criteria.committed.query.trim() === '') {
      return null;
    }
    const cursor = ctx.offset > 0 ? ctx.cursor : null;
    let requestId = null;
    return {
      async run() {
        requestId = search.nextRequestId();
        search.holdPageSearch(requestId);
        const answer = await ctx.commands.searchPage(
          searchPageRequest(search.criteria, requestId, ctx.offset, cursor),
        );
        return checkedSearchAnswer(answer, requestId);
      },
      // The load's own search, finished or not, and any other held one.
      cancel() {
        const held = search.heldPageSearch();
        if (requestId !== null) {
          search.cancelQuietly(requestId);
        }
        if (held !== null && held !== requestId) {
          search.cancelQuietly(held);
        }
        search.releasePageSearch();
      },
    };
  },

  accepted(ctx) {
    ctx.search.accepted(ctx.search.criteriaKey);
  },

  loadFailed(error, ctx) {
    if (ctx.view === 'search' && ctx.offset > 0 && errorCode(error) === 'stale_cursor') {
      ctx.search.restartAfterStaleCursor();
      return true;
    }
    return false;
  },

  // Follows the cursors from page one until at least as many results as are shown are read
  // again (a page's worth when none are shown); nothing while the shown results are stale.
  reread(ctx, isCurrent) {
    const {search} = ctx;
    if (search.criteria.committed.query.trim() === '' || search.displayStale) {
      return null;
    }
    const wanted = ctx.page ? ctx.page.items.length : PAGE_SIZE;
    return (async () => {
      const pages = [];
      let collected = 0;
      let cursor = null;
      let offset = 0;
      do {
        const requestId = search.nextRequestId();
        search.holdPageSearch(requestId);
        const answer = await ctx.commands.searchPage(
          searchPageRequest(search.criteria, requestId, offset, cursor),
        );
        if (!isCurrent()) {
          return null;
        }
        const checked = checkedSearchAnswer(answer, requestId);
        if (checked.paginationError) {
          throw checked.paginationError;
        }
        pages.push(checked.page);
        collected += checked.page.items.length;
        cursor = checked.cursor;
        offset = cursor ? cursor.next_offset : offset;
      } while (cursor && collected < wanted);
      return {pages, cursor};
    })();
  },

  nextOffset(ctx) {
    return ctx.cursor ? ctx.cursor.next_offset : null;
  },

  onReset(ctx) {
    const held = ctx.search.heldPageSearch();
    if (held !== null) {
      ctx.search.cancelQuietly(held);
    }
  },
});
