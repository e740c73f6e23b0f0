// The paged search: every match of a search, 100 results a page, sorted by relevance, name or
// modification time, paged by keyset. Each full page returns a cursor naming its last result;
// the cursor is honoured only while the library, the authorisations, the criteria and the
// application session are unchanged.
#pragma once

#include "core/records/search.h"
#include "core/search/search_token.h"
#include "core/store/errors.h"
#include "core/store/store.h"

namespace ferncrest::core {

// The whole page: token tests, the shared store lock, a connection of its own and one read
// transaction (always rolled back).
Result<SearchAnswer> run_search_page(Store& store, const SearchPageRequest& request,
                                     const SearchToken& token);

// One page inside the caller's read transaction, with the progress handler installed for
// `token` while it runs: validation, the counters, the cursor, the rows, the items and the next
// cursor, all from one snapshot.
Result<SearchAnswer> search_page_by_cursor(const SearchToken& token, Connection& connection,
                                           const SearchPageRequest& request, const Store& store);

}  // namespace ferncrest::core
