/*
 * Writes the activity row for a change seen on disk and then the origin of that row, both on the
 * caller's connection.
 */
#include "core/locations/file_activity.h"

#include "core/library/activity_origin.h"

namespace ferncrest::core {
namespace {

// The name is bound last, as ?6, though its column stands third in the list.
constexpr std::string_view kInsertActivitySql =
    "INSERT INTO activities(id,kind,name,resource_id,at,source,file_modified_at) "
    "VALUES(?1,?2,?6,?3,?4,'filesystem',?5)";

}  // namespace

Status log_file_activity(Connection& connection, std::string_view kind,
                         const std::string& resource_id, const std::string& name,
                         double file_modified_at, const platform::Services& platform,
                         LocationScopes* scopes) {
    const std::string activity_id = platform.ids.new_uuid();
    FC_TRY_VOID(run_cached(connection, kInsertActivitySql, activity_id, kind, resource_id,
                           platform.clock.now_ms(), file_modified_at, name));
    // The origin refers to the activity by its id, so the row goes in first; a failed insert has
    // already returned.
    if (scopes != nullptr)
        return scopes->record_origin(connection, activity_id, resource_id, platform);
    return record_activity_origin(connection, activity_id, resource_id, platform);
}

}  // namespace ferncrest::core
