#include "core/catalog/overview_activities.h"

#include <string>

#include "core/catalog/listings.h"

namespace ferncrest::core {
namespace {

// The overview lists this many activities.
constexpr size_t kOverviewActivities = 100;
// The activities a walk reads before it turns to the candidate plan.
constexpr size_t kWalkReads = 2048;

constexpr std::string_view kColumns =
    "a.id,a.kind,CASE WHEN a.name<>'' THEN a.name WHEN a.resource_id IS NOT NULL THEN r.name "
    "ELSE a.name END,a.resource_id,a.at,a.source,a.file_modified_at";

// Every activity, newest first (activities_time), with whether it is shown.
const std::string& walk_statement() {
    static const std::string sql =
        fill_sql("SELECT {COLUMNS},({SHOWN}) IS TRUE FROM {ROWS} ORDER BY a.at DESC,a.id",
                 {{"{COLUMNS}", kColumns},
                  {"{SHOWN}", shown_activity_sql()},
                  {"{ROWS}", kActivityRowsSource}});
    return sql;
}

// The activities that can be shown at all, and of those the newest hundred shown. A shown
// activity has no resource, is about a web link, is about a file accessible now (through an open
// location or an active grant: open_files), or is about an earlier file that is shown through
// that file's holder (an open file with the origin's identity) or through a location scope (in
// an open location). Open locations are active with no invalid locator, as both the access and
// the scope conditions require.
const std::string& candidate_statement() {
    static const std::string sql = fill_sql(
        "WITH open_roots(id) AS MATERIALIZED (SELECT sr.id FROM scan_roots sr WHERE sr.active=1 "
        "AND NOT EXISTS(SELECT 1 FROM root_locators rl WHERE rl.root_id=sr.id AND rl.valid=0)),\n"
        "open_files(id) AS MATERIALIZED (SELECT fr.resource_id FROM open_roots CROSS JOIN "
        "file_roots fr ON fr.root_id=open_roots.id UNION SELECT resource_id FROM file_grants "
        "WHERE active=1),\n"
        "candidates(id) AS MATERIALIZED (SELECT id FROM activities WHERE resource_id IS NULL\n"
        " UNION SELECT x.id FROM resources w CROSS JOIN activities x ON x.resource_id=w.id WHERE "
        "w.kind='web'\n"
        " UNION SELECT x.id FROM open_files f CROSS JOIN activities x ON x.resource_id=f.id\n"
        " UNION SELECT s.activity_id FROM open_roots CROSS JOIN activity_root_scopes s ON "
        "s.root_id=open_roots.id\n"
        " UNION SELECT q.activity_id FROM open_files f CROSS JOIN resources h ON h.id=f.id CROSS "
        "JOIN activity_origins q ON q.identity=h.identity)\n"
        "SELECT {COLUMNS} FROM candidates c CROSS JOIN activities a ON a.id=c.id LEFT JOIN "
        "resources r ON r.id=a.resource_id LEFT JOIN activity_origins o ON o.activity_id=a.id "
        "WHERE {SHOWN} ORDER BY a.at DESC,a.id LIMIT 100",
        {{"{COLUMNS}", kColumns}, {"{SHOWN}", shown_activity_sql()}});
    return sql;
}

// The walk's shown activities; none when `limited` and the first kWalkReads activities did not
// hold a full list.
Result<std::optional<std::vector<ActivityRecord>>> walk(Connection& connection, bool limited) {
    FC_TRY(const auto statement, connection.prepare(walk_statement()));
    std::vector<ActivityRecord> shown;
    for (size_t read = 0;; ++read) {
        if (limited && read == kWalkReads)
            return std::optional<std::vector<ActivityRecord>>();
        FC_TRY(const bool has_row, statement->step());
        if (!has_row)
            break;
        FC_TRY(const bool is_shown, statement->get_bool(7));
        if (!is_shown)
            continue;
        FC_TRY(auto record, read_activity_record(*statement));
        shown.push_back(std::move(record));
        if (shown.size() == kOverviewActivities)
            break;
    }
    return std::optional(std::move(shown));
}

}  // namespace

Result<std::vector<ActivityRecord>> overview_activities(Connection& connection, ListingPlan plan) {
    if (plan != ListingPlan::Full) {
        FC_TRY(auto shown, walk(connection, plan == ListingPlan::Adaptive));
        if (shown)
            return std::move(*shown);
    }
    FC_TRY(const auto statement, connection.prepare(candidate_statement()));
    return collect_rows(*statement, read_activity_record);
}

}  // namespace ferncrest::core
