// The statements of one page of a paged search: at most 101 rows after a keyset position, in the
// order of the sort, by the full-text plan (at most 2,048 hits) or, above it, by a walk in result
// order: one statement per rank class over the name index (relevance), the name index itself
// (name), or one statement per modification-time segment over the modification-time index
// (modified).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/search/page_criteria.h"
#include "core/search/search_match.h"
#include "core/search/search_sql.h"
#include "core/store/database.h"
#include "core/store/errors.h"

namespace ferncrest::core {

// Rows read per page: one more than a page shows, to learn whether more follow.
inline constexpr uint32_t kSearchPageRows = kSearchPageSize + 1;

// At most 101 rows of the criteria's results after `position`, in the order of the sort.
// A sort other than "relevance", "name" and "modified" fails with invalid_input.
Result<std::vector<SearchHit>> build_search_query(Connection& connection,
                                                  const SearchCriteria& criteria,
                                                  const SearchPosition& position,
                                                  SearchPlan plan = SearchPlan::automatic);

// The keyset values of a document for the sort "modified".
struct ModifiedKey {
    std::string name;
    std::optional<double> modified_at;
};
Result<ModifiedKey> modified_position_of(Connection& connection, std::string_view entity_id);

// The keyset values of a document for the sorts "name" and "relevance".
struct RankKey {
    std::string name;
    uint8_t rank = 0;
};
Result<RankKey> rank_position_of(Connection& connection, std::string_view entity_id,
                                 std::string_view query);

}  // namespace ferncrest::core
