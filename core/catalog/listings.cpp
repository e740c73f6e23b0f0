/*
 * Reads the library for display: an overview of locations, workspaces and activities, and pages of
 * resources for the library or one workspace. Both operations do all their reading inside one read
 * snapshot, so the rows and the version counters returned with them belong to the same state. A
 * page is built in two steps: its ids are selected in order, with one extra id to show that more
 * follow, and then each item is loaded by id.
 */
#include "core/catalog/listings.h"

#include <sqlite3.h>

#include <algorithm>
#include <utility>

#include "core/catalog/listing_plans.h"
#include "core/catalog/overview_activities.h"
#include "core/library/root_locator.h"
#include "core/library/session.h"
#include "core/store/paths.h"

namespace ferncrest::core {
namespace {

// The left join keeps workspaces without references, and counting wr.resource_id, which is NULL
// for them, gives 0 where count(*) would give 1.
constexpr std::string_view kWorkspaceSummariesSql =
    "SELECT w.id,w.name,count(wr.resource_id) FROM workspaces w LEFT JOIN workspace_resources wr "
    "ON wr.workspace_id=w.id GROUP BY w.id ORDER BY w.sort_order,w.created_at DESC,w.id";

// Every resource of one workspace, accessible or not, no noise filter: ?1 workspace id, ?2 kind,
// ?3 mode, ?4 offset. (A workspace holds few resources; the library's own pages are read by
// library_page_ids.)
const std::string& workspace_ids_statement() {
    // Built on first use and then kept. SQLite does not reorder a CROSS JOIN, so the workspace's
    // few references drive the lookup of resources.
    static const std::string sql = listing_ids_sql(
        "workspace_resources wr CROSS JOIN resources r ON r.id=wr.resource_id WHERE "
        "wr.workspace_id=?1");
    return sql;
}

Result<std::vector<WorkspaceSummary>> query_workspace_summaries(Connection& connection) {
    FC_TRY(const auto statement, connection.prepare(kWorkspaceSummariesSql));
    return collect_rows(*statement, [](const Statement& row) -> Result<WorkspaceSummary> {
        WorkspaceSummary summary;
        FC_TRY_VOID(read_columns(row, summary.id, summary.name, summary.count));
        return summary;
    });
}

// The ids of one page (up to 101, to tell whether more follow).
Result<std::vector<std::string>> query_page_ids(Connection& connection,
                                                const ResourceQuery& query) {
    // The library has its own reader, which applies the access and noise conditions that the
    // workspace statement leaves out.
    if (!query.workspace_id)
        return library_page_ids(connection, query, ListingPlan::Adaptive);
    FC_TRY(const auto statement, connection.cached(workspace_ids_statement()));
    FC_TRY_VOID(statement->bind_all(query.workspace_id, query.kind, query.mode, query.offset));
    return collect_rows(*statement, [](const Statement& row) { return row.get_text(0); });
}

}  // namespace

// `source` must end inside a WHERE clause, because the conditions are appended with AND. Kind
// "all" and modes other than "favorites" and "recent" filter nothing here. The id breaks ties of
// time, so the order is fixed and successive offsets neither repeat nor skip rows while the data
// is unchanged. LIMIT 101 has to stay one above kCatalogPageSize.
std::string listing_ids_sql(std::string_view source) {
    return fill_sql(
        "SELECT r.id FROM {SOURCE} AND (?2='all' OR r.kind=?2) AND (?3<>'favorites' OR "
        "r.favorite=1) AND (?3<>'recent' OR EXISTS(SELECT 1 FROM {OPENS} WHERE {OPENED})) "
        "ORDER BY CASE WHEN ?3='recent' THEN (SELECT MAX(a.at) FROM {OPENS} WHERE {OPENED}) "
        "ELSE r.modified_at END DESC,r.id LIMIT 101 OFFSET ?4",
        {{"{SOURCE}", source}, {"{OPENS}", kVisibleOpenSource}, {"{OPENED}", visible_open_sql()}});
}

// ---- Whole operations --------------------------------------------------------------------

Result<CatalogOverview> load_overview(Store& store) {
    return with_read_snapshot(store, [&](Connection& connection) -> Result<CatalogOverview> {
        CatalogOverview overview;
        FC_TRY(overview.roots, list_locations(connection));
        FC_TRY(overview.workspaces, query_workspace_summaries(connection));
        FC_TRY(overview.activities, overview_activities(connection, ListingPlan::Adaptive));
        FC_TRY(auto state, read_catalog_state(store, connection));
        overview.session = std::move(state.session);
        overview.permission_version = state.permission_version;
        overview.revision = state.revision;
        // The version of the SQLite library in use at run time, not that of the header compiled
        // against.
        overview.sqlite_version = sqlite3_libversion();
        FC_TRY(overview.file_grants, active_grant_items(connection));
        return overview;
    });
}

Result<ResourcePage> list_resources(Store& store, const ResourceQuery& query) {
    return with_read_snapshot(store, [&](Connection& connection) -> Result<ResourcePage> {
        FC_TRY(auto ids, query_page_ids(connection, query));
        ResourcePage page;
        // 101 ids mean more follow, and the last is cut off before loading; exactly 100 ids, or
        // none, mean this is the last page.
        page.has_more = ids.size() > kCatalogPageSize;
        ids.resize(std::min(ids.size(), kCatalogPageSize));
        // Workspace pages also list resources that are not accessible, so their items are loaded
        // with masking on; library ids have already passed the access condition.
        const bool mask = query.workspace_id.has_value();
        for (const auto& id : ids) {
            FC_TRY(auto item, load_resource_item(connection, id, mask));
            page.items.push_back(std::move(item));
        }
        // Read inside the same snapshot as the items; read after it, the counters could describe a
        // later state than the rows.
        FC_TRY(auto state, read_catalog_state(store, connection));
        page.session = std::move(state.session);
        page.permission_version = state.permission_version;
        page.revision = state.revision;
        return page;
    });
}

}  // namespace ferncrest::core
