// Pieces shared by the statements of the quick and the paged search: the filter conditions over
// a search document `d` and its LEFT JOINed resource row `r`, the walk indexes, the numbered
// parameters every statement binds, and the rows the statements give.
//
// Statement texts are built only from the fixed texts here, the table and index names chosen by
// the plan, and the access condition of the listings. Every value from a caller is bound.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/database.h"
#include "core/store/errors.h"

namespace ferncrest::core {

// The pieces joined into one text (statement texts are built only from fixed pieces).
std::string sql_text(std::initializer_list<std::string_view> pieces);

// One row of a search statement: a document's entity id and kind.
struct SearchHit {
    std::string entity_id;
    std::string kind;
    bool operator==(const SearchHit&) const = default;
};

// "?2='all'" for the kind filter "all", else "d.kind=?2"; ?2 is bound to the kind either way.
std::string_view kind_condition_sql(std::string_view kind);
// A workspace always passes; a resource only while the resource access condition holds.
const std::string& search_access_sql();
// A search scoped to a workspace (?3) finds the workspace itself and its member resources.
inline constexpr std::string_view kWorkspaceScopeSql =
    "(?3 IS NULL OR (d.kind='workspace' AND d.entity_id=?3) OR EXISTS(SELECT 1 FROM "
    "workspace_resources wr WHERE wr.workspace_id=?3 AND wr.resource_id=d.entity_id))";

// The index a walk in name order reads for the kind filter.
std::string_view name_index_for(std::string_view kind);
// What a walk in name order reads: the name index for the kind filter, or, `by_name_match`, the
// documents whose name the name trigram table finds (kNameMatchSql, with the MATCH text bound as
// ?1).
std::string name_walk_source_sql(std::string_view kind, bool by_name_match);
inline constexpr std::string_view kNameMatchTable = "search_names";
inline constexpr std::string_view kNameMatchSql = "search_names MATCH ?1";

// The index a walk in modification-time order reads for the kind filter.
std::string_view modified_index_for(std::string_view kind);

// Values of the numbered parameters ?1 to ?13; a statement binds each number it has, from 1 to
// its highest.
struct SearchParams {
    std::optional<std::string> match_text;       // ?1
    std::string kind;                            // ?2
    std::optional<std::string> workspace_id;     // ?3
    std::string query;                           // ?4
    std::optional<std::string> upper_bound;      // ?5
    int64_t limit = 0;                           // ?6: a walk's LIMIT, or the page's OFFSET 0
    std::optional<double> modified_from;         // ?7
    std::optional<double> modified_to;           // ?8
    std::optional<std::string> path_prefix;      // ?9
    std::optional<std::string> position_name;    // ?10
    std::optional<std::string> position_id;      // ?11
    std::optional<int64_t> position_rank;        // ?12
    std::optional<double> position_modified_at;  // ?13
};

// Prepares `sql` afresh, binds `params` and appends its rows to `hits`.
Status append_search_hits(Connection& connection, const std::string& sql,
                          const SearchParams& params, std::vector<SearchHit>& hits);

}  // namespace ferncrest::core
