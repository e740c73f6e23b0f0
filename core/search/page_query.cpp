/*
 * Finds the hits of one search page by starting after a keyset position instead of skipping rows.
 * The count of full-text matches chooses the plan: one full-text statement serves any sort,
 * otherwise relevance walks the rank classes, name walks its index, and modified walks segments of
 * the time order. The walks run several statements in page order and stop once the page is full.
 * SQL text and parameters are built apart but must agree, because the conditions test that unused
 * position parameters are NULL. Two lookups at the end read the key of a given item for the next
 * cursor.
 */
#include "core/search/page_query.h"

#include <initializer_list>

namespace ferncrest::core {
namespace {

constexpr std::string_view kSelect = "SELECT d.entity_id,d.kind FROM ";
// A left join keeps documents that have no resources row. Their r.modified_at is NULL, so they
// drop out as soon as a date bound is set.
constexpr std::string_view kJoinResource = " LEFT JOIN resources r ON r.id=d.entity_id WHERE ";
constexpr std::string_view kResourceFromSql = "(?7 IS NULL OR r.modified_at>=?7)";
constexpr std::string_view kResourceToSql = "(?8 IS NULL OR r.modified_at<?8)";
// Comparing a leading substring keeps "%" and "_" in a path literal, which LIKE would treat as
// wildcards. Workspaces drop out once a path filter is set.
constexpr std::string_view kPathSql =
    "(?9 IS NULL OR (d.kind<>'workspace' AND substr(d.location,1,length(?9))=?9))";
// True only while both parameters are NULL, so a position left bound by mistake yields no rows
// rather than a wrong page.
constexpr std::string_view kNoPositionSql = "?10 IS NULL AND ?11 IS NULL";
// A row-value comparison: a greater name passes, and an equal name passes only with a greater id.
// This is the order of kNameOrderSql.
constexpr std::string_view kAfterPositionSql = "(d.name,d.entity_id)>(?10,?11)";
constexpr std::string_view kNameOrderSql = "d.name,d.entity_id";
// SQLite sorts NULL below every value, so DESC puts untimed documents last. The keyset and the
// segment order rely on this.
constexpr std::string_view kModifiedOrderSql = "d.modified_at DESC,d.name,d.entity_id";

// Skips empty conditions, so "a", "" and "b" give "a AND b". It adds no parentheses: a condition
// with a bare OR must bring its own, since AND binds tighter.
std::string joined(std::initializer_list<std::string_view> conditions) {
    std::string sql;
    for (const auto condition : conditions) {
        if (condition.empty()) {
            continue;
        }
        if (!sql.empty()) {
            sql += " AND ";
        }
        sql += condition;
    }
    return sql;
}

std::string parenthesized(std::string_view condition) {
    return sql_text({"(", condition, ")"});
}

AppError invalid_sort_error() {
    return AppError::make("invalid_input", "排序条件无效", "The sort order is invalid.");
}

// Whether `position` is the position of `sort` (none always is).
bool position_fits(const std::string& sort, const SearchPosition& position) {
    // The numbers are the places of the alternatives in SearchPosition; reordering that variant
    // would pair the sorts with the wrong positions.
    switch (position.index()) {
        case 1:
            return sort == "name";
        case 2:
            return sort == "relevance";
        case 3:
            return sort == "modified";
        default:
            return true;
    }
}

// Fills only what follows from the criteria. The limit, match text, upper bound and position are
// left to the caller.
SearchParams criteria_params(const SearchCriteria& criteria) {
    SearchParams params;
    params.kind = criteria.kind;
    params.workspace_id = criteria.workspace_id;
    params.query = criteria.query;
    params.modified_from = criteria.modified_from;
    params.modified_to = criteria.modified_to;
    params.path_prefix = criteria.path_prefix;
    return params;
}

// ---- Page statement (full-text form and name-walk form) -----------------------------------

std::string page_order_sql(const std::string& sort) {
    if (sort == "relevance") {
        return sql_text({kRankClassSql, ",", kNameOrderSql});
    }
    return std::string(sort == "name" ? kNameOrderSql : kModifiedOrderSql);
}

// Must be used with the parameters bind_page_position sets for the same position. For rank 1, name
// "b" and id "x", classes 2 and 3 pass whole, class 1 passes only after ("b","x"), and class 0 is
// shut out.
std::string page_keyset_sql(const SearchPosition& position) {
    if (std::holds_alternative<SearchNamePosition>(position)) {
        return sql_text({kAfterPositionSql, " AND ?12 IS NULL AND ?13 IS NULL"});
    }
    if (std::holds_alternative<SearchRankPosition>(position)) {
        return sql_text({"(", kRankClassSql, ">?12 OR (", kRankClassSql, "=?12 AND ",
                         kAfterPositionSql, ")) AND ?13 IS NULL"});
    }
    if (const auto* p = std::get_if<SearchModifiedPosition>(&position)) {
        // In descending time order, what follows a timed item is an earlier time, the same time
        // with a later name and id, or no time at all. The IS NULL part is needed because a
        // comparison with NULL is not true.
        if (p->modified_at) {
            return sql_text({"(d.modified_at<?13 OR (d.modified_at=?13 AND ", kAfterPositionSql,
                             ") OR d.modified_at IS NULL) AND ?12 IS NULL"});
        }
        return sql_text(
            {"d.modified_at IS NULL AND ", kAfterPositionSql, " AND ?12 IS NULL AND ?13 IS NULL"});
    }
    return sql_text({kNoPositionSql, " AND ?12 IS NULL AND ?13 IS NULL"});
}

void bind_page_position(SearchParams& params, const SearchPosition& position) {
    // A first page leaves all four position parameters unset. An untimed position leaves only the
    // time and the rank unset, which is what its keyset condition tests.
    std::visit(
        [&](const auto& p) {
            using P = std::decay_t<decltype(p)>;
            if constexpr (!std::is_same_v<P, std::monostate>) {
                params.position_name = p.name;
                params.position_id = p.id;
            }
            if constexpr (std::is_same_v<P, SearchRankPosition>) {
                params.position_rank = p.rank;
            }
            if constexpr (std::is_same_v<P, SearchModifiedPosition>) {
                params.position_modified_at = p.modified_at;
            }
        },
        position);
}

// The page statement; `match` selects the full-text form, none the name-walk form.
Result<std::vector<SearchHit>> run_page_statement(Connection& connection,
                                                  const SearchCriteria& criteria,
                                                  const SearchPosition& position,
                                                  const MatchExpression* match) {
    SearchParams params = criteria_params(criteria);
    params.limit = 0;  // the OFFSET: pages start after their position, never skip rows
    bind_page_position(params, position);
    if (match != nullptr) {
        params.match_text = match->match_text;
    }
    // INDEXED BY makes SQLite fail the statement when the named index is missing or unusable, so
    // changes to the index or to the kind condition have to be made together.
    const std::string from =
        match != nullptr
            ? sql_text({"search_documents d JOIN ", match->table, " f ON f.rowid=d.rowid"})
            : sql_text({"search_documents d INDEXED BY ", name_index_for(criteria.kind)});
    // The constant 1 stands in for a true condition when there is no match.
    const std::string match_condition =
        match != nullptr ? sql_text({match->table, " MATCH ?1"}) : sql_text({"1"});
    // The row count is written into the text because ?6 carries the OFFSET in this statement.
    const std::string limit = std::to_string(kSearchPageRows);
    const std::string sql = sql_text(
        {kSelect, from, kJoinResource,
         joined({match_condition, parenthesized(kind_condition_sql(criteria.kind)),
                 search_access_sql(), kWorkspaceScopeSql, kSubstringCondition, kResourceFromSql,
                 kResourceToSql, kPathSql, parenthesized(page_keyset_sql(position))}),
         " ORDER BY ", page_order_sql(criteria.sort), " LIMIT ", limit, " OFFSET ?6"});
    std::vector<SearchHit> hits;
    FC_TRY_VOID(append_search_hits(connection, sql, params, hits));
    return hits;
}

// ---- Class walk (relevance) ---------------------------------------------------------------

Result<std::vector<SearchHit>> run_class_walk(Connection& connection,
                                              const SearchCriteria& criteria,
                                              const SearchPosition& position) {
    const NameWalkConditions walk = name_walk_conditions(criteria.query);
    const auto* after = std::get_if<SearchRankPosition>(&position);
    SearchParams params = criteria_params(criteria);
    params.upper_bound = walk.prefix_upper_bound;
    std::vector<SearchHit> hits;
    // Starts at the position's class, as lower classes were on earlier pages. With 30 hits from
    // class 1, class 2 may add at most kSearchPageRows minus 30.
    for (size_t rank = after != nullptr ? after->rank : 0;
         rank < walk.by_class.size() && hits.size() < kSearchPageRows; ++rank) {
        // The name and id apply only inside the position's own class; later classes start from
        // their first name.
        const bool in_position_class = after != nullptr && after->rank == rank;
        params.position_name = in_position_class ? std::optional(after->name) : std::nullopt;
        params.position_id = in_position_class ? std::optional(after->id) : std::nullopt;
        params.limit = static_cast<int64_t>(kSearchPageRows - hits.size());
        // Cleared for each class, or the match found for the contains class would also narrow the
        // class after it.
        params.match_text = std::nullopt;
        if (rank == kRankContains) {
            FC_TRY(params.match_text, narrow_name_match(connection, criteria.query));
        }
        // The match only narrows the rows read. The class condition is applied either way, so
        // without a match the walk goes by the source for plain names and finds the same class.
        const bool by_name_match = params.match_text.has_value();
        // The text orders by name and id alone; the loop supplies the class order, so the appended
        // hits follow the relevance order.
        const std::string sql = sql_text(
            {kSelect, name_walk_source_sql(criteria.kind, by_name_match), kJoinResource,
             joined({by_name_match ? kNameMatchSql : std::string_view(),
                     parenthesized(kind_condition_sql(criteria.kind)), search_access_sql(),
                     kWorkspaceScopeSql, parenthesized(walk.by_class[rank]), kResourceFromSql,
                     kResourceToSql, kPathSql,
                     parenthesized(in_position_class ? kAfterPositionSql : kNoPositionSql)}),
             " ORDER BY ", kNameOrderSql, " LIMIT ?6"});
        FC_TRY_VOID(append_search_hits(connection, sql, params, hits));
    }
    return hits;
}

// ---- Segment walk (modified) --------------------------------------------------------------

enum class Segment { timed, same_time, earlier, untimed };

// Lists the parts of the descending time order still to come. After a timed item these are the
// rest of its own time, the earlier times and the untimed documents; after an untimed item, only
// untimed ones remain.
std::vector<Segment> segments_after(const SearchPosition& position, bool dated) {
    std::vector<Segment> segments;
    const auto* after = std::get_if<SearchModifiedPosition>(&position);
    if (after == nullptr) {
        segments = {Segment::timed, Segment::untimed};
    } else if (after->modified_at) {
        segments = {Segment::same_time, Segment::earlier, Segment::untimed};
    } else {
        segments = {Segment::untimed};
    }
    if (dated) {
        std::erase(segments, Segment::untimed);  // no untimed document has a date in range
    }
    return segments;
}

std::string segment_condition_sql(Segment segment, const SearchCriteria& criteria,
                                  const SearchModifiedPosition* after) {
    // An absent bound gives an empty text, which joined leaves out.
    const std::string_view from = criteria.modified_from ? "d.modified_at>=?7" : "";
    const std::string_view to = criteria.modified_to ? "d.modified_at<?8" : "";
    switch (segment) {
        case Segment::timed:
            return joined({"d.modified_at IS NOT NULL AND ?13 IS NULL", kNoPositionSql, from, to});
        case Segment::same_time:
            return joined({"d.modified_at=?13", kAfterPositionSql, from, to});
        case Segment::earlier:
            // No upper bound appears here, since bind_segment has already folded it into ?13.
            return joined({"d.modified_at<?13", kNoPositionSql, from});
        case Segment::untimed:
            break;
    }
    // The name and id apply only if the last item was itself untimed; coming from a timed item,
    // the untimed documents are read from their start.
    const bool after_untimed = after != nullptr && !after->modified_at;
    return joined({"d.modified_at IS NULL AND ?13 IS NULL",
                   after_untimed ? kAfterPositionSql : kNoPositionSql});
}

// Mirrors segment_condition_sql and must change with it. The three position values are cleared
// first because the same params serve every segment.
void bind_segment(SearchParams& params, Segment segment, const SearchCriteria& criteria,
                  const SearchModifiedPosition* after) {
    params.position_name = std::nullopt;
    params.position_id = std::nullopt;
    params.position_modified_at = std::nullopt;
    const bool keyed = segment == Segment::same_time ||
                       (segment == Segment::untimed && after != nullptr && !after->modified_at);
    // The same_time segment arises only from a timed position, so after is not null when it is
    // read below.
    if (keyed) {
        params.position_name = after->name;
        params.position_id = after->id;
    }
    if (segment == Segment::same_time) {
        params.position_modified_at = after->modified_at;
    } else if (segment == Segment::earlier) {
        // Takes the smaller of the upper bound and the position's time. With a position at 500, a
        // bound of 800 gives 500 and a bound of 300 gives 300.
        const bool to_first = criteria.modified_to && *criteria.modified_to <= *after->modified_at;
        params.position_modified_at = to_first ? criteria.modified_to : after->modified_at;
    }
}

Result<std::vector<SearchHit>> run_segment_walk(Connection& connection,
                                                const SearchCriteria& criteria,
                                                const SearchPosition& position) {
    const auto* after = std::get_if<SearchModifiedPosition>(&position);
    const bool dated = criteria.modified_from || criteria.modified_to;
    SearchParams params = criteria_params(criteria);
    std::vector<SearchHit> hits;
    for (const Segment segment : segments_after(position, dated)) {
        if (hits.size() >= kSearchPageRows) {
            break;
        }
        bind_segment(params, segment, criteria, after);
        params.limit = static_cast<int64_t>(kSearchPageRows - hits.size());
        // Each segment uses the full modified order, and the segments come in that same order, so
        // appending them keeps the page sorted.
        const std::string sql =
            sql_text({kSelect, "search_documents d INDEXED BY ", modified_index_for(criteria.kind),
                      kJoinResource,
                      joined({parenthesized(kind_condition_sql(criteria.kind)), search_access_sql(),
                              kWorkspaceScopeSql, kSubstringCondition, kPathSql, "?12 IS NULL",
                              parenthesized(segment_condition_sql(segment, criteria, after))}),
                      " ORDER BY ", kModifiedOrderSql, " LIMIT ?6"});
        FC_TRY_VOID(append_search_hits(connection, sql, params, hits));
    }
    return hits;
}

}  // namespace

Result<std::vector<SearchHit>> build_search_query(Connection& connection,
                                                  const SearchCriteria& criteria,
                                                  const SearchPosition& position, SearchPlan plan) {
    const std::string& sort = criteria.sort;
    // The sort is checked before the position and before any database work, because the branches
    // below treat whatever is neither relevance nor name as modified.
    if (sort != "relevance" && sort != "name" && sort != "modified") {
        return fail(invalid_sort_error());
    }
    // A name position with the sort "modified", for example, names no place in that order, so it
    // is reported as stale.
    if (!position_fits(sort, position)) {
        return fail(stale_cursor_error());
    }
    const MatchExpression match = fts_match_expression(criteria.query);
    FC_TRY(const uint32_t hit_count, count_fts_matches(connection, match.table, match.match_text));
    if (uses_full_text_plan(plan, hit_count)) {
        return run_page_statement(connection, criteria, position, &match);
    }
    if (sort == "relevance") {
        return run_class_walk(connection, criteria, position);
    }
    // Without a match expression the page statement takes its name-walk form.
    if (sort == "name") {
        return run_page_statement(connection, criteria, position, nullptr);
    }
    return run_segment_walk(connection, criteria, position);
}

// Reads the same columns the modified order sorts by, so the key marks the item's exact place. A
// missing row is a database error, while a NULL time is a valid key without a time.
Result<ModifiedKey> modified_position_of(Connection& connection, std::string_view entity_id) {
    FC_TRY(auto row,
           first_row(connection, "SELECT name,modified_at FROM search_documents WHERE entity_id=?",
                     entity_id));
    if (!row) {
        return fail(database_error());
    }
    FC_TRY(auto name, row->get_text(0));
    FC_TRY(auto modified_at, row->get_optional_double(1));
    return ModifiedKey{std::move(name), modified_at};
}

Result<RankKey> rank_position_of(Connection& connection, std::string_view entity_id,
                                 std::string_view query) {
    // The first true case wins, so the order matters: an exact name would also pass the prefix and
    // contains tests. For the query "plan", "plan" gives 0, "planner" 1, "my plan" 2 and "notes"
    // 3. These classes must agree with kRankClassSql, which the keyset compares with the rank.
    FC_TRY(auto row, first_row(connection,
                               "SELECT name,CASE WHEN name=?2 THEN 0 WHEN "
                               "substr(name,1,length(?2))=?2 THEN 1 WHEN instr(name,?2)>0 THEN 2 "
                               "ELSE 3 END FROM search_documents WHERE entity_id=?1",
                               entity_id, query));
    if (!row) {
        return fail(database_error());
    }
    FC_TRY(auto name, row->get_text(0));
    FC_TRY(const int64_t rank, row->get_int64(1));
    // The CASE yields only 0 to 3, so the narrowing loses nothing.
    return RankKey{std::move(name), static_cast<uint8_t>(rank)};
}

}  // namespace ferncrest::core
