// Where a view's list comes from. The consistency engine asks the view's source for the page of a
// list load and for the re-read of a refresh; everything else (generations, the catalogue state
// checks, appending, the banner) is the engine's. A source is an object with:
//   pageRequest(ctx) → null (no list) or {run() → Promise<{page, cursor}>, cancel?()}
//   reread(ctx, isCurrent) → null (nothing to re-read) or Promise<{pages, cursor} | null>; null
//     means the run was dropped because isCurrent() turned false after an answer
//   nextOffset(ctx) → the offset "Load more" asks for, or null
//   skipLoad?(ctx) → true while the view's criteria are not ready to be loaded
//   loadFailed?(error, ctx) → true when the source handled a failure itself
// ctx: {view, workspaceId, kind, mode, offset, page, cursor, commands}.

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
