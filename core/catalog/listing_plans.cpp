#include "core/catalog/listing_plans.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "core/catalog/listings.h"

namespace ferncrest::core {
namespace {

// Rows fetched for a page: one more than it shows, to learn whether more follow.
constexpr uint64_t kPageRows = kCatalogPageSize + 1;

// How often a walk projects its length, in rows read.
constexpr uint64_t kCheckEvery = 64;
// A walk reads its rows through an index, each from somewhere else in the file; the full plan
// reads the table in its own order. One walk read costs about this many rows of the full plan.
constexpr uint64_t kWalkReadCost = 16;
// The full plan of "recent" looks at every opened resource once; it costs about one walk read
// per this many 'opened' activities.
constexpr uint64_t kOpensPerWalkRead = 8;
// The full plan of one kind passes over a row of another kind with one comparison: one walk read
// costs about this many such rows.
constexpr uint64_t kSkipsPerWalkRead = 150;
// A kind is counted only while it is rarer than one row in this many: a common kind costs the
// full plan about what all rows do.
constexpr uint64_t kRareKindShare = 16;

// ---- Statements --------------------------------------------------------------------------

// The listing's id statement: ?1 workspace id (NULL here), ?2 kind, ?3 mode, ?4 offset.
const std::string& full_statement() {
    static const std::string sql = listing_ids_sql(
        fill_sql("resources r WHERE {ACCESS} AND (?3<>'modified' OR {NOISE})",
                 {{"{ACCESS}", resource_access_sql()}, {"{NOISE}", listing_noise_sql()}}));
    return sql;
}

// The time of the resource `r`'s last visible open: its first visible open in the order of the
// index activities_resource_kind_time.
constexpr std::string_view kLastOpenTemplate =
    "(SELECT a.{COLUMN} FROM {OPENS} WHERE a.resource_id=r.id AND a.kind='opened' AND {OPENED} "
    "ORDER BY a.at DESC,a.id DESC LIMIT 1)";

std::string last_open_sql(std::string_view column) {
    return fill_sql(
        kLastOpenTemplate,
        {{"{COLUMN}", column}, {"{OPENS}", kVisibleOpenSource}, {"{OPENED}", visible_open_sql()}});
}

// The full plan of "recent": every resource with an 'opened' activity once, with the time of its
// last visible open (none: not listed). ?2 kind, ?4 offset.
const std::string& full_recent_statement() {
    static const std::string sql = fill_sql(
        "WITH opened(id,at) AS MATERIALIZED (SELECT r.id,{LAST_OPEN} FROM resources r WHERE "
        "r.id IN (SELECT resource_id FROM activities WHERE kind='opened') AND {ACCESS} AND "
        "(?2='all' OR r.kind=?2)) SELECT id FROM opened WHERE at IS NOT NULL ORDER BY at "
        "DESC,id LIMIT 101 OFFSET ?4",
        {{"{LAST_OPEN}", last_open_sql("at")}, {"{ACCESS}", resource_access_sql()}});
    return sql;
}

// A walk statement yields (id, whether the row is listed) in the listing order; a kind other
// than "all" is bound to ?1.
std::string walk_statement(std::string_view rows, std::string_view listed, std::string_view order) {
    return fill_sql("SELECT r.id,({LISTED}) IS TRUE FROM {ROWS} ORDER BY {ORDER}",
                    {{"{LISTED}", listed}, {"{ROWS}", rows}, {"{ORDER}", order}});
}

constexpr std::string_view kModifiedOrder = "r.modified_at DESC,r.id";

// "modified" (with the noise filter) and any other mode but the two below (without it), in the
// order of resources_modified_order or, for one kind, resources_kind_modified_order.
std::string modified_walk(bool one_kind, bool noise) {
    const std::string listed =
        noise ? resource_access_sql() + " AND " + listing_noise_sql() : resource_access_sql();
    return walk_statement(one_kind ? "resources r WHERE r.kind=?1" : "resources r", listed,
                          kModifiedOrder);
}

// "favorites", in the order of resources_favorite_modified_order. Rows of another kind are
// skipped by the statement: the favourites are few, and a kind may have none of them. (The unary
// plus keeps the planner on the favourites' index rather than walking every row of the kind.)
std::string favorites_walk(bool one_kind) {
    return walk_statement(one_kind ? "resources r WHERE r.favorite=1 AND +r.kind=?1"
                                   : "resources r WHERE r.favorite=1",
                          resource_access_sql(), kModifiedOrder);
}

// "recent": the 'opened' activities newest first (activities_open_time); an activity stands for
// its resource when it is the resource's last visible open. Ties of time go to the smaller
// resource id, as in the listing.
//
// For one kind, the first page's walk skips the other kinds' opens in the statement: a kind that
// is rare among the opens still fills a first page soon, but a walk that counted every open would
// project a long walk and give up. A deeper page keeps counting them: its walk then gives up
// early when the kind cannot fill it, where the statement would have read every open.
std::string recent_walk(bool one_kind, bool first_page) {
    const std::string opens =
        "activities x CROSS JOIN resources r ON r.id=x.resource_id WHERE x.kind='opened'";
    const std::string listed = "x.id=" + last_open_sql("id") + " AND " + resource_access_sql();
    constexpr std::string_view order = "x.at DESC,x.resource_id";
    if (!one_kind)
        return walk_statement(opens, listed, order);
    if (first_page)
        return walk_statement(opens + " AND r.kind=?1", listed, order);
    return walk_statement(opens, "r.kind=?1 AND " + listed, order);
}

// ---- Plans -------------------------------------------------------------------------------

struct Plan {
    std::string walk;
    const std::string* full;
    std::string_view size_sql;            // one number: how large the full plan's work is
    uint64_t size_per_read;               // … in units of one walk read
    bool one_kind_of_resources = false;   // the full plan lists the resources of kind ?1 alone
    std::string_view walk_rows_sql = {};  // when set, one number: how many rows the walk has
};

constexpr std::string_view kResourceRowsSql = "SELECT coalesce(max(rowid),0) FROM resources";
constexpr std::string_view kOpensSql = "SELECT count(*) FROM activities WHERE kind='opened'";
constexpr std::string_view kFavoritesSql = "SELECT count(*) FROM resources WHERE favorite=1";

Plan plan_for(const ResourceQuery& query) {
    const bool one_kind = query.kind != "all";
    if (query.mode == "recent")
        return {recent_walk(one_kind, query.offset == 0), &full_recent_statement(), kOpensSql,
                kOpensPerWalkRead};
    if (query.mode == "favorites")
        return {favorites_walk(one_kind),
                &full_statement(),
                kResourceRowsSql,
                kWalkReadCost,
                false,
                kFavoritesSql};
    return {modified_walk(one_kind, query.mode == "modified"), &full_statement(), kResourceRowsSql,
            kWalkReadCost, one_kind};
}

// The resources of kind ?1, counted up to ?2.
constexpr std::string_view kKindRowsSql =
    "SELECT count(*) FROM (SELECT 1 FROM resources WHERE kind=?1 LIMIT ?2)";

// The one non-negative number that `sql` reads.
template <class... Args>
Result<uint64_t> single_number(Connection& connection, std::string_view sql, const Args&... args) {
    FC_TRY(const auto row, first_row(connection, sql, args...));
    if (!row)
        return fail(database_error());
    FC_TRY(const int64_t number, row->get_int64(0));
    return static_cast<uint64_t>(std::max<int64_t>(number, 0));
}

// Whether the rest of a walk costs more than the full plan; what that plan costs is asked once,
// when first needed.
class WalkBudget {
  public:
    WalkBudget(Connection& connection, const Plan& plan, const ResourceQuery& query,
               ListingPlan choice)
        : connection_(connection),
          plan_(plan),
          query_(query),
          unlimited_(choice == ListingPlan::Walk) {}

    // `remaining`: the walk reads still expected after the `read` ones; a walk over few rows
    // (the favourites) never expects more than it has left.
    Result<bool> exceeded_by(double remaining, uint64_t read) {
        if (unlimited_)
            return false;
        if (!plan_.walk_rows_sql.empty()) {
            if (!walk_rows_) {
                FC_TRY(walk_rows_, single_number(connection_, plan_.walk_rows_sql));
            }
            const uint64_t left = *walk_rows_ > read ? *walk_rows_ - read : 0;
            remaining = std::min(remaining, static_cast<double>(left));
        }
        if (!size_) {
            FC_TRY(size_, single_number(connection_, plan_.size_sql));
        }
        if (!plan_.one_kind_of_resources) {
            const uint64_t full_plan = *size_ / plan_.size_per_read;
            return remaining > static_cast<double>(full_plan);
        }
        // The full plan of one kind costs at least its pass over every row: a walk cheaper than
        // that goes on without counting the kind.
        const uint64_t pass = *size_ / kSkipsPerWalkRead;
        if (remaining <= static_cast<double>(pass))
            return false;
        if (!one_kind_reads_) {
            FC_TRY(one_kind_reads_, one_kind_full_plan_reads());
        }
        return remaining > static_cast<double>(*one_kind_reads_);
    }

  private:
    // The full plan of one kind in walk reads: for a rare kind, a close look at that kind's rows
    // and a pass over the others; for a common one, about what all rows cost.
    Result<uint64_t> one_kind_full_plan_reads() {
        const uint64_t rare = *size_ / kRareKindShare;
        FC_TRY(const uint64_t kind_rows,
               single_number(connection_, kKindRowsSql, query_.kind, static_cast<int64_t>(rare)));
        if (kind_rows >= rare)
            return *size_ / plan_.size_per_read;
        return *size_ / kSkipsPerWalkRead + kind_rows / plan_.size_per_read;
    }

    Connection& connection_;
    const Plan& plan_;
    const ResourceQuery& query_;
    bool unlimited_;
    std::optional<uint64_t> walk_rows_;
    std::optional<uint64_t> size_;
    std::optional<uint64_t> one_kind_reads_;
};

// The listed rows at [offset, offset + 101) of the walk, or none once the rest of the walk,
// projected from the share of listed rows so far, would read more than its budget.
Result<std::optional<std::vector<std::string>>> walk_page(Statement& walk, uint64_t offset,
                                                          WalkBudget& budget) {
    const uint64_t wanted = offset + kPageRows;
    std::vector<std::string> ids;
    uint64_t read = 0;
    uint64_t listed = 0;
    for (;;) {
        FC_TRY(const bool has_row, walk.step());
        if (!has_row)
            return std::optional(std::move(ids));
        ++read;
        FC_TRY(const bool is_listed, walk.get_bool(1));
        if (is_listed) {
            if (listed >= offset) {
                FC_TRY(auto id, walk.get_text(0));
                ids.push_back(std::move(id));
            }
            if (++listed == wanted)
                return std::optional(std::move(ids));
        }
        if (read % kCheckEvery == 0) {
            const double projected = static_cast<double>(read) * static_cast<double>(wanted) /
                                     static_cast<double>(listed + 1);
            // What is read is paid for: only the rest of the walk weighs against the full plan.
            FC_TRY(const bool exceeded,
                   budget.exceeded_by(projected - static_cast<double>(read), read));
            if (exceeded)
                return std::optional<std::vector<std::string>>();
        }
    }
}

// The full plan of "recent" looks at the opened resources; it pays only when they are fewer than
// the resources the listing's id statement looks at.
Result<const std::string*> full_statement_for(Connection& connection, const Plan& plan,
                                              const ResourceQuery& query) {
    if (query.mode != "recent")
        return plan.full;
    FC_TRY(const uint64_t resources, single_number(connection, kResourceRowsSql));
    FC_TRY(const uint64_t opens, single_number(connection, kOpensSql));
    return opens < resources ? plan.full : &full_statement();
}

Result<std::vector<std::string>> run_full(Connection& connection, const Plan& plan,
                                          const ResourceQuery& query) {
    FC_TRY(const std::string* sql, full_statement_for(connection, plan, query));
    FC_TRY(const auto statement, connection.prepare(*sql));
    FC_TRY_VOID(statement->bind_all(std::nullopt, query.kind, query.mode, query.offset));
    return collect_rows(*statement, [](const Statement& row) { return row.get_text(0); });
}

Result<std::optional<std::vector<std::string>>> run_walk(Connection& connection, const Plan& plan,
                                                         const ResourceQuery& query,
                                                         ListingPlan choice) {
    FC_TRY(const auto statement, connection.prepare(plan.walk));
    if (query.kind != "all") {
        FC_TRY_VOID(statement->bind(1, query.kind));
    }
    WalkBudget budget(connection, plan, query, choice);
    return walk_page(*statement, query.offset, budget);
}

}  // namespace

Result<std::vector<std::string>> library_page_ids(Connection& connection,
                                                  const ResourceQuery& query, ListingPlan plan) {
    const Plan chosen = plan_for(query);
    if (plan != ListingPlan::Full) {
        FC_TRY(auto ids, run_walk(connection, chosen, query, plan));
        if (ids)
            return std::move(*ids);
    }
    return run_full(connection, chosen, query);
}

}  // namespace ferncrest::core
