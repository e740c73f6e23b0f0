/*
 * Finds the candidates of a short search and turns them into one answer. A query is first checked
 * and normalised, then find_search_candidates chooses between one full-text statement and a series
 * of walks, one per rank class, that stops once the list is full. For the kind filter "all",
 * quick_search_candidates redistributes a full list between the kinds and sorts the outcome again.
 * One candidate beyond the listed ones is carried through these steps, since its presence is what
 * sets the answer's has_more flag.
 */
#include "core/search/quick_search.h"

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <tuple>

#include "core/library/search_text.h"
#include "core/search/search_frame.h"

namespace ferncrest::core {
namespace {

// The order here does not decide the order of the listing, because the merged hits are sorted
// afterwards.
constexpr std::array<std::string_view, 3> kSharedKinds = {"workspace", "file", "web"};

AppError null_character_error() {
    return AppError::make("invalid_input", "搜索内容不能包含空字符",
                          "Search text cannot contain null characters.");
}

AppError query_too_long_error() {
    return AppError::make("invalid_input", "搜索内容过长", "The search text is too long.");
}

// Kind, access and workspace filters over the document `d` and its resource row `r`.
std::string candidate_filter_sql(std::string_view kind) {
    // The parentheses keep a kind condition that contains OR from regrouping with the AND terms
    // after it.
    return sql_text({"(", kind_condition_sql(kind), ") AND ", search_access_sql(), " AND ",
                     kWorkspaceScopeSql});
}

std::string full_text_candidates_sql(std::string_view table, std::string_view kind) {
    const std::string limit = std::to_string(kQuickSearchCandidates);
    // The left join keeps a document that has no row in resources, so the filters can meet NULL in
    // the columns of r. Rank class leads the ORDER BY because this single statement covers the
    // classes together, unlike the walk.
    return sql_text({"SELECT d.entity_id,d.kind FROM search_documents d JOIN ", table,
                     " f ON f.rowid=d.rowid LEFT JOIN resources r ON r.id=d.entity_id WHERE ",
                     table, " MATCH ?1 AND ", candidate_filter_sql(kind), " AND ",
                     kSubstringCondition, " ORDER BY ", kRankClassSql, ",d.name,d.entity_id LIMIT ",
                     limit});
}

std::string walk_candidates_sql(std::string_view kind, const std::string& class_condition,
                                bool by_name_match) {
    // No rank class in the ORDER BY: class_condition already confines the statement to one class.
    // The literal "1" is an always-true term that keeps the AND chain valid when there is no name
    // match. The limit is a parameter because it shrinks from class to class.
    return sql_text({"SELECT d.entity_id,d.kind FROM ", name_walk_source_sql(kind, by_name_match),
                     " LEFT JOIN resources r ON r.id=d.entity_id WHERE ",
                     by_name_match ? kNameMatchSql : "1", " AND ", candidate_filter_sql(kind),
                     " AND ", class_condition, " ORDER BY d.name,d.entity_id LIMIT ?6"});
}

// The first `count` candidates of `kind`: from `first` when it holds that many, otherwise from
// a candidate query of that kind alone.
Result<std::vector<SearchHit>> candidates_of_kind(Connection& connection, std::string_view query,
                                                  const SearchRequest& request,
                                                  const std::vector<SearchHit>& first,
                                                  std::string_view kind, SearchPlan plan) {
    std::vector<SearchHit> of_kind;
    for (const auto& hit : first) {
        if (hit.kind == kind) {
            of_kind.push_back(hit);
        }
    }
    // The list in first is in result order, so ten hits of a kind found there are already the best
    // ten of that kind. Fewer may only mean that other kinds crowded them out: with 25 files, 4
    // workspaces and 2 web links, the files are taken from first, while the other two kinds are
    // queried alone and their partial lists replaced.
    if (of_kind.size() < kQuickSearchPlacesPerKind) {
        SearchRequest narrowed = request;
        narrowed.kind = std::string(kind);
        FC_TRY(of_kind, find_search_candidates(connection, query, narrowed, plan));
    }
    // The minimum makes this a pure cut; resizing to ten outright would pad a shorter list with
    // empty hits.
    of_kind.resize(std::min(of_kind.size(), kQuickSearchPlacesPerKind));
    return of_kind;
}

// Sorts `merged` by rank class, indexed name and entity id, as the candidate statements order.
Status sort_by_rank(Connection& connection, std::string_view query,
                    std::vector<SearchHit>& merged) {
    struct Ranked {
        uint8_t rank;
        std::string name;
        SearchHit hit;
    };
    std::vector<Ranked> ranked;
    ranked.reserve(merged.size());
    for (auto& hit : merged) {
        // The indexed name is fetched because the order depends on it. A failure here leaves
        // merged partly moved-from, so the caller must drop it, as quick_search_candidates does by
        // returning the error.
        FC_TRY(auto row,
               first_row(connection, "SELECT name FROM search_documents WHERE entity_id=?",
                         hit.entity_id));
        if (!row) {
            return fail(database_error());
        }
        FC_TRY(auto name, row->get_text(0));
        const uint8_t rank = rank_class_of(name, query);
        ranked.push_back({rank, std::move(name), std::move(hit)});
    }
    std::sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
        // The entity id settles equal ranks and names, which makes the order repeatable.
        // std::string compares bytes as unsigned values, as SQLite's BINARY collation does.
        return std::tie(a.rank, a.name, a.hit.entity_id) <
               std::tie(b.rank, b.name, b.hit.entity_id);
    });
    merged.clear();
    for (auto& r : ranked) {
        merged.push_back(std::move(r.hit));
    }
    return {};
}

// Steps 3 to 5 of a quick search: the query trimmed and in NFC, or why it cannot be searched.
// A query too long to fit is refused before it is normalised.
Result<std::string> quick_search_query(std::string_view raw) {
    if (raw.find('\0') != std::string_view::npos) {
        return fail(null_character_error());  // normalising neither adds nor removes U+0000
    }
    auto query = normalize_query_text_within(raw, kMaxQueryCharacters);
    if (!query) {
        return fail(query_too_long_error());
    }
    return std::move(*query);
}

// Steps 6 to 12 of a quick search: the candidates of the normalised query, items and counters.
Result<SearchAnswer> quick_search_answer(const SearchToken& token, Connection& connection,
                                         const SearchRequest& request, const std::string& query,
                                         const Store& store) {
    std::vector<SearchHit> candidates;
    // quick_search_candidates needs a non-empty query. A blank one still gets a normal answer,
    // with the catalog counters, no items and has_more false.
    if (!query.empty()) {
        FC_TRY(candidates, quick_search_candidates(connection, query, request));
    }
    // Must be read before the cut below: 31 candidates give has_more true and 30 items, while
    // exactly 30 give false and the same 30 items.
    const bool has_more = candidates.size() == kQuickSearchCandidates;
    candidates.resize(std::min(candidates.size(), kQuickSearchListed));
    FC_TRY(auto items, build_search_items(connection, token, candidates, query));
    FC_TRY(auto state, read_catalog_state(store, connection));
    SearchAnswer answer;
    answer.request_id = request.request_id;
    answer.page = ResourcePage{std::move(state.session), state.permission_version, state.revision,
                               std::move(items), has_more};
    return answer;
}

}  // namespace

Result<std::vector<SearchHit>> find_search_candidates(Connection& connection,
                                                      std::string_view query,
                                                      const SearchRequest& request,
                                                      SearchPlan plan) {
    const MatchExpression match = fts_match_expression(query);
    FC_TRY(const uint32_t hit_count, count_fts_matches(connection, match.table, match.match_text));
    SearchParams params;
    params.kind = request.kind;
    params.workspace_id = request.workspace_id;
    params.query = std::string(query);
    std::vector<SearchHit> candidates;
    // The hit count is taken before the kind, access and workspace filters, so it measures the
    // work of the full-text plan, not the number of results.
    if (uses_full_text_plan(plan, hit_count)) {
        params.match_text = match.match_text;
        FC_TRY_VOID(append_search_hits(
            connection, full_text_candidates_sql(match.table, request.kind), params, candidates));
        return candidates;
    }
    const NameWalkConditions walk = name_walk_conditions(query);
    params.upper_bound = walk.prefix_upper_bound;
    // Classes run from best to worst and append to one list, which keeps it in rank order without
    // a sort. If the first two classes give 5 and 12 hits, the limits are 31, then 26, then 14.
    for (size_t rank = 0; rank < walk.by_class.size(); ++rank) {
        if (candidates.size() >= kQuickSearchCandidates) {
            break;
        }
        params.limit = static_cast<int64_t>(kQuickSearchCandidates - candidates.size());
        // params is reused between passes, so the match text is cleared each time. It is set again
        // for the contains class alone, and may stay empty there; the statement is then built
        // without the name match, so text and parameters agree.
        params.match_text = std::nullopt;
        if (rank == kRankContains) {
            FC_TRY(params.match_text, narrow_name_match(connection, query));
        }
        const bool by_name_match = params.match_text.has_value();
        FC_TRY_VOID(append_search_hits(
            connection, walk_candidates_sql(request.kind, walk.by_class[rank], by_name_match),
            params, candidates));
    }
    return candidates;
}

Result<std::vector<SearchHit>> quick_search_candidates(Connection& connection,
                                                       std::string_view query,
                                                       const SearchRequest& request,
                                                       SearchPlan plan) {
    FC_TRY(auto first, find_search_candidates(connection, query, request, plan));
    // A list that is not full already holds every match, so no kind has been crowded out and there
    // is nothing to share.
    if (request.kind != "all" || first.size() < kQuickSearchCandidates) {
        return first;
    }
    std::set<std::string> taken;
    std::vector<SearchHit> merged;
    for (const auto kind : kSharedKinds) {
        FC_TRY(auto of_kind, candidates_of_kind(connection, query, request, first, kind, plan));
        for (auto& hit : of_kind) {
            // A hit can come both from first and from a query of its kind alone; the set lets it
            // take one place.
            if (taken.insert(hit.entity_id).second) {
                merged.push_back(std::move(hit));
            }
        }
    }
    // The places still free go to the best hits not yet taken. With 10 files, 3 workspaces and no
    // web links merged, 17 more come from here.
    for (const auto& hit : first) {
        if (merged.size() >= kQuickSearchListed) {
            break;
        }
        if (taken.insert(hit.entity_id).second) {
            merged.push_back(hit);
        }
    }
    FC_TRY_VOID(sort_by_rank(connection, query, merged));
    // Looks for the hit that signals further results. Since first holds 31 hits and at most 30
    // places are filled, one is left over when their ids are distinct. It is added after the sort
    // so that it stays in place 31 and is cut from the listing; sorted in, it could push out a hit
    // that earned its place.
    const auto more = std::find_if(first.begin(), first.end(), [&](const SearchHit& hit) {
        return taken.count(hit.entity_id) == 0;
    });
    if (more != first.end()) {
        merged.push_back(*more);
    }
    return merged;
}

Result<SearchAnswer> quick_search(const SearchToken& token, Connection& connection,
                                  const SearchRequest& request, const Store& store) {
    return run_watched_search(connection, token, [&]() -> Result<SearchAnswer> {
        // Normalising inside the watched search means that a cancelled token also replaces the
        // error of a query that cannot be searched.
        FC_TRY(const auto query, quick_search_query(request.query));
        return quick_search_answer(token, connection, request, query, store);
    });
}

Result<SearchAnswer> run_quick_search(Store& store, const SearchRequest& request,
                                      const SearchToken& token) {
    // The query is made before the store lock is taken: it reads nothing of the library, and a
    // query that cannot be searched is refused without waiting for the lock.
    return run_prepared_search(
        store, token, [&] { return quick_search_query(request.query); },
        [&](Connection& connection, const std::string& query) {
            return run_watched_search(connection, token, [&] {
                return quick_search_answer(token, connection, request, query, store);
            });
        });
}

}  // namespace ferncrest::core
