// How a normalised query becomes SQL over the search documents: the full-text table and MATCH
// text that narrow the candidates, the capped hit count that chooses between the full-text plan
// and an index walk, the four rank classes (as one ordering expression and as the disjoint
// conditions of a walk by name), and which field of a listed item holds the query.
//
// The full-text tables only narrow: whether a document matches is always decided by the
// case-sensitive substring test on its name and location (kSubstringCondition).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/records/catalog.h"
#include "core/store/database.h"
#include "core/store/errors.h"

namespace ferncrest::core {

// Parameters shared by every search statement: ?1 the MATCH text, ?4 the query text, ?5 the
// prefix upper bound (or NULL).
inline constexpr std::string_view kRankClassSql =
    "CASE WHEN d.name=?4 THEN 0 WHEN substr(d.name,1,length(?4))=?4 THEN 1 WHEN "
    "instr(d.name,?4)>0 THEN 2 ELSE 3 END";
inline constexpr std::string_view kSubstringCondition =
    "(instr(d.name,?4)>0 OR instr(d.location,?4)>0)";

// Longest query text, in characters (Unicode scalar values) after trimming and NFC.
inline constexpr size_t kMaxQueryCharacters = 256;

// Full-text hits up to which a search uses the full-text plan; the capped count is one more.
inline constexpr uint32_t kFullTextPlanLimit = 2048;

// Rank classes of a hit: exact name, name prefix, name contains, location only.
inline constexpr uint8_t kRankExact = 0;
inline constexpr uint8_t kRankContains = 2;
inline constexpr uint8_t kRankLocationOnly = 3;

struct MatchExpression {
    std::string_view table;  // "search_tri" or "search_short"
    std::string match_text;  // bound as ?1
    bool operator==(const MatchExpression&) const = default;
};

// Three characters or more: the trigram table with the query as one quoted phrase (inner
// quotes doubled). One or two: the short-token table with the query's one short token.
MatchExpression fts_match_expression(std::string_view query);

// The number of full-text hits of `match_text` in `table`, counted up to kFullTextPlanLimit + 1,
// on the caller's connection and transaction.
Result<uint32_t> count_fts_matches(Connection& connection, std::string_view table,
                                   std::string_view match_text);

// The MATCH text that asks the name trigram table (search_names) for the documents whose name may
// hold `query` (three characters or more), when at most kFullTextPlanLimit of them may: a walk
// then reads its "name contains" class from those documents instead of from every name. None for
// a shorter query (its short tokens mix names and locations) or for more names than that.
Result<std::optional<std::string>> narrow_name_match(Connection& connection,
                                                     std::string_view query);

// Which plan a search statement follows: chosen by the capped hit count, or fixed (tests run
// every plan over the same library).
enum class SearchPlan { automatic, full_text, walk };

// Whether `plan`, with `hit_count` full-text hits, runs the full-text plan (otherwise an index
// walk runs).
inline bool uses_full_text_plan(SearchPlan plan, uint32_t hit_count) {
    return plan == SearchPlan::automatic ? hit_count <= kFullTextPlanLimit
                                         : plan == SearchPlan::full_text;
}

// The conditions of a walk by name, one per rank class, disjoint and together equal to the
// substring test; each is ordered by "d.name,d.entity_id" in the walk.
struct NameWalkConditions {
    std::optional<std::string> prefix_upper_bound;  // bound as ?5; none binds NULL
    std::array<std::string, 4> by_class;            // exact, prefix, contains, location only
    bool operator==(const NameWalkConditions&) const = default;
};

NameWalkConditions name_walk_conditions(std::string_view query);

// The smallest text above every text that begins with `query` under byte order (the last
// character that can be raised is raised, U+D7FF steps to U+E000, trailing U+10FFFF are
// dropped); none when the query holds only U+10FFFF.
std::optional<std::string> prefix_upper_bound(std::string_view query);

// The rank class of a document whose name is `name`, compared byte for byte.
uint8_t rank_class_of(std::string_view name, std::string_view query);

// "name" when the item's name (in NFC) holds the query, else "url" for a web link or "path"
// when its location (in NFC) holds it, else none.
std::optional<std::string> match_field_of(const ResourceItem& item, std::string_view query);

}  // namespace ferncrest::core
