// The quick search: at most 30 results as the user types, best matches first, with a flag that
// tells whether more exist. With the kind filter "all" and more than 30 matches, each kind
// (workspace, file, web link) gets up to 10 of the places before the best remaining matches
// fill the rest.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "core/records/search.h"
#include "core/search/search_match.h"
#include "core/search/search_sql.h"
#include "core/search/search_token.h"
#include "core/store/errors.h"
#include "core/store/store.h"

namespace ferncrest::core {

inline constexpr size_t kQuickSearchListed = 30;
inline constexpr size_t kQuickSearchCandidates = kQuickSearchListed + 1;
inline constexpr size_t kQuickSearchPlacesPerKind = 10;

// The whole quick search for one request: token tests, the shared store lock, a connection of
// its own and one read transaction (always rolled back).
Result<SearchAnswer> run_quick_search(Store& store, const SearchRequest& request,
                                      const SearchToken& token);

// One quick search inside the caller's read transaction, with the progress handler installed
// for `token` while it runs. An empty query (after trimming) lists nothing and runs no search
// statement.
Result<SearchAnswer> quick_search(const SearchToken& token, Connection& connection,
                                  const SearchRequest& request, const Store& store);

// At most 31 candidates in result order (rank class, name, entity id), with the places shared
// between kinds when the kind filter is "all" and the first list is full. `query` is the
// normalised, non-empty query text.
Result<std::vector<SearchHit>> quick_search_candidates(Connection& connection,
                                                       std::string_view query,
                                                       const SearchRequest& request,
                                                       SearchPlan plan = SearchPlan::automatic);

// One candidate query under the request's kind and workspace filters: at most 31 candidates in
// result order, by the full-text plan or the walk by rank class over the name index.
Result<std::vector<SearchHit>> find_search_candidates(Connection& connection,
                                                      std::string_view query,
                                                      const SearchRequest& request,
                                                      SearchPlan plan = SearchPlan::automatic);

}  // namespace ferncrest::core
