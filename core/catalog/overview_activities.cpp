#include "core/catalog/overview_activities.h"

#include <string>

#include "core/catalog/listings.h"

namespace ferncrest::core {
namespace {

// The overview lists this many activities.
constexpr size_t kOverviewActivities = 100;
// A walk reads at least this many activities, and goes on while the share of shown ones among
// them promises a full list within kWalkProjection activities.
constexpr size_t kWalkReads = 512;
constexpr size_t kWalkProjection = 16384;

constexpr std::string_view kColumns =
    "a.id,a.kind,CASE WHEN a.name<>'' THEN a.name WHEN a.resource_id IS NOT NULL THEN r.name "
    "ELSE a.name END,a.resource_id,a.at,a.source,a.file_modified_at";

// Whether the activity is shown, as 1 or 0. A condition after WHEN is tested part by part and
// stops at the first part that decides it, as in a WHERE clause; a plain AND in a result column
// would evaluate the noise test of every hidden activity too.
const std::string& shown_flag_sql() {
    static const std::string sql = "CASE WHEN " + shown_activity_sql() + " THEN 1 ELSE 0 END";
    return sql;
}

// The activities chosen by `tail` (what follows FROM), with whether each is shown.
std::string activities_with_shown_flag(std::string_view tail) {
    return fill_sql("SELECT {COLUMNS},{SHOWN_FLAG} FROM {ROWS} {TAIL}",
                    {{"{COLUMNS}", kColumns},
                     {"{SHOWN_FLAG}", shown_flag_sql()},
                     {"{ROWS}", kActivityRowsSource},
                     {"{TAIL}", tail}});
}

// Every activity, newest first (activities_time), with whether it is shown.
const std::string& walk_statement() {
    static const std::string sql = activities_with_shown_flag("ORDER BY a.at DESC,a.id");
    return sql;
}

// The ids of the activities that can be shown at all, newest first. A shown activity has no
// resource, is about a web link, is about a file accessible now (through an open location or an
// active grant: open_files), or is about an earlier file that is shown through that file's
// holder (an open file with the origin's identity) or through a location scope (in an open
// location). Open locations are active with no invalid locator, as both the access and the scope
// conditions require.
constexpr std::string_view kCandidatesSql =
    "WITH open_roots(id) AS MATERIALIZED (SELECT sr.id FROM scan_roots sr WHERE sr.active=1 AND "
    "NOT EXISTS(SELECT 1 FROM root_locators rl WHERE rl.root_id=sr.id AND rl.valid=0)),\n"
    "open_files(id) AS MATERIALIZED (SELECT fr.resource_id FROM open_roots CROSS JOIN file_roots "
    "fr ON fr.root_id=open_roots.id UNION SELECT resource_id FROM file_grants WHERE active=1),\n"
    "candidates(id,at) AS (SELECT id,at FROM activities WHERE resource_id IS NULL\n"
    " UNION SELECT x.id,x.at FROM resources w CROSS JOIN activities x ON x.resource_id=w.id WHERE "
    "w.kind='web'\n"
    " UNION SELECT x.id,x.at FROM open_files f CROSS JOIN activities x ON x.resource_id=f.id\n"
    " UNION SELECT x.id,x.at FROM open_roots CROSS JOIN activity_root_scopes s ON "
    "s.root_id=open_roots.id CROSS JOIN activities x ON x.id=s.activity_id\n"
    " UNION SELECT x.id,x.at FROM open_files f CROSS JOIN resources h ON h.id=f.id CROSS JOIN "
    "activity_origins q ON q.identity=h.identity CROSS JOIN activities x ON x.id=q.activity_id)\n"
    "SELECT id FROM candidates ORDER BY at DESC,id";

// One activity by its id, with whether it is shown.
const std::string& activity_statement() {
    static const std::string sql = activities_with_shown_flag("WHERE a.id=?1");
    return sql;
}

// The shown activity of `statement`'s row, if it is shown.
Result<std::optional<ActivityRecord>> shown_record(const Statement& statement) {
    FC_TRY(const bool is_shown, statement.get_bool(7));
    if (!is_shown)
        return std::optional<ActivityRecord>();
    FC_TRY(auto record, read_activity_record(statement));
    return std::optional(std::move(record));
}

// The newest hundred shown activities among the candidates, each tested in turn until the list
// is full.
Result<std::vector<ActivityRecord>> from_candidates(Connection& connection) {
    FC_TRY(const auto ids, connection.prepare(kCandidatesSql));
    FC_TRY(const auto activity, connection.prepare(activity_statement()));
    std::vector<ActivityRecord> shown;
    while (shown.size() < kOverviewActivities) {
        FC_TRY(const bool has_id, ids->step());
        if (!has_id)
            break;
        FC_TRY(const auto id, ids->get_text(0));
        activity->reset();
        FC_TRY_VOID(activity->bind_all(id));
        FC_TRY(const bool has_row, activity->step());
        if (!has_row)
            return fail(database_error());
        FC_TRY(auto record, shown_record(*activity));
        if (record)
            shown.push_back(std::move(*record));
    }
    return shown;
}

// Whether a walk that found `shown` activities among the `read` newest would read more than
// kWalkProjection to fill the list.
bool walk_too_long(size_t read, size_t shown) {
    return read >= kWalkReads && read * kOverviewActivities > kWalkProjection * (shown + 1);
}

// The walk's shown activities; none when `limited` and the walk would read too long.
Result<std::optional<std::vector<ActivityRecord>>> walk(Connection& connection, bool limited) {
    FC_TRY(const auto statement, connection.prepare(walk_statement()));
    std::vector<ActivityRecord> shown;
    for (size_t read = 0; shown.size() < kOverviewActivities; ++read) {
        if (limited && walk_too_long(read, shown.size()))
            return std::optional<std::vector<ActivityRecord>>();
        FC_TRY(const bool has_row, statement->step());
        if (!has_row)
            break;
        FC_TRY(auto record, shown_record(*statement));
        if (record)
            shown.push_back(std::move(*record));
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
    return from_candidates(connection);
}

}  // namespace ferncrest::core
