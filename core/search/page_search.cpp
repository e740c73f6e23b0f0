/*
 * Answers one page of a keyset-paged search. The catalog state is read first, because the incoming
 * cursor is checked against it and both the next cursor and the page carry its values. The
 * accepted position then selects the rows, and a surplus row decides whether a next cursor is
 * made. Both entry points end in page_answer; they differ in whether the request is validated
 * inside the watched search or before the store lock is taken.
 */
#include "core/search/page_search.h"

#include <algorithm>
#include <span>

#include "core/search/page_criteria.h"
#include "core/search/page_query.h"
#include "core/search/search_frame.h"

namespace ferncrest::core {
namespace {

AppError page_too_far_error() {
    return AppError::make("invalid_input", "搜索分页范围过大",
                          "The requested search page is too far ahead.");
}

// The cursor of the page after this one, positioned on its last shown result.
Result<SearchCursor> next_cursor(Connection& connection, const SearchPageRequest& request,
                                 const SearchCriteria& criteria, const CatalogState& state,
                                 const std::string& last_id) {
    SearchCursor cursor;
    if (criteria.sort == "modified") {
        // The caller passes just the id of the last shown row, so its sort keys are looked up
        // again here. The id goes into the position with them to separate documents whose other
        // keys are equal.
        FC_TRY(auto key, modified_position_of(connection, last_id));
        cursor.modified_position = SearchModifiedPosition{key.modified_at, key.name, last_id};
    } else {
        FC_TRY(auto key, rank_position_of(connection, last_id, criteria.query));
        if (criteria.sort == "name") {
            cursor.name_position = SearchNamePosition{key.name, last_id};
        } else {
            cursor.rank_position = SearchRankPosition{key.rank, key.name, last_id};
        }
    }
    // Reached just when more rows follow, so a last page is not refused here. When it does fail,
    // the whole page fails with it, not just the cursor.
    if (request.offset > kMaxCursorOffset) {
        return fail(page_too_far_error());
    }
    cursor.version = kSearchCursorVersion;
    cursor.session = state.session;
    cursor.permission_version = state.permission_version;
    cursor.revision = state.revision;
    cursor.next_offset = request.offset + kSearchPageSize;
    cursor.criteria = criteria;
    return cursor;
}

// Steps 4 to 10 of a page, for the validated `criteria`.
Result<SearchAnswer> page_answer(const SearchToken& token, Connection& connection,
                                 const SearchPageRequest& request, const SearchCriteria& criteria,
                                 const Store& store) {
    FC_TRY(auto state, read_catalog_state(store, connection));
    FC_TRY(const auto position, accept_search_cursor(request, criteria, state));
    FC_TRY(const auto rows, build_search_query(connection, criteria, position));
    // A view into rows, which must outlive it. With 101 rows it covers the first 100; with 37 it
    // covers 37.
    const auto shown = std::span(rows).first(std::min<size_t>(rows.size(), kSearchPageSize));
    FC_TRY(auto items, build_search_items(connection, token, shown, criteria.query));
    SearchAnswer answer;
    answer.request_id = request.request.request_id;
    // The cursor names the 100th row, not the surplus one, so that the 101st opens the next page.
    if (rows.size() > kSearchPageSize) {
        FC_TRY(answer.next_cursor,
               next_cursor(connection, request, criteria, state, shown.back().entity_id));
    }
    // Moving the session out of state has to come after next_cursor, which copies it into the
    // cursor.
    answer.page = ResourcePage{std::move(state.session), state.permission_version, state.revision,
                               std::move(items), rows.size() > kSearchPageSize};
    return answer;
}

}  // namespace

Result<SearchAnswer> search_page_by_cursor(const SearchToken& token, Connection& connection,
                                           const SearchPageRequest& request, const Store& store) {
    return run_watched_search(connection, token, [&]() -> Result<SearchAnswer> {
        FC_TRY(const auto criteria, validate_search_page_request(request));
        return page_answer(token, connection, request, criteria, store);
    });
}

Result<SearchAnswer> run_search_page(Store& store, const SearchPageRequest& request,
                                     const SearchToken& token) {
    // The request is validated before the store lock is taken: it reads nothing of the library,
    // and a request that cannot be searched is refused without waiting for the lock.
    return run_prepared_search(
        store, token, [&] { return validate_search_page_request(request); },
        [&](Connection& connection, const SearchCriteria& criteria) {
            return run_watched_search(connection, token, [&] {
                return page_answer(token, connection, request, criteria, store);
            });
        });
}

}  // namespace ferncrest::core
