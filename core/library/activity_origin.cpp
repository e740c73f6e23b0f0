#include "core/library/activity_origin.h"

#include <vector>

#include "core/library/root_locator.h"
#include "core/store/paths.h"
#include "platform/path_text.h"

namespace ferncrest::core {
namespace {

constexpr std::string_view kResourceNameSql = "SELECT name FROM resources WHERE id=?";
constexpr std::string_view kInsertActivitySql =
    "INSERT INTO activities(id,kind,name,resource_id,at) VALUES(?1,?2,?3,?4,?5)";
constexpr std::string_view kResourceOriginSql =
    "SELECT kind,identity,location FROM resources WHERE id=?";
constexpr std::string_view kInsertOriginSql = "INSERT INTO activity_origins VALUES(?1,?2,?3)";
constexpr std::string_view kLocatorIdentitySql =
    "SELECT (SELECT identity FROM root_locators WHERE root_id=?)";
constexpr std::string_view kInsertScopeSql =
    "INSERT INTO activity_root_scopes(activity_id,root_id,root_identity,relative_path) "
    "VALUES(?1,?2,?3,?4)";

// Every {} stands for the path separator.
constexpr std::string_view kRevalidateScopesTemplate =
    "UPDATE activity_root_scopes SET retired_location_valid=CASE WHEN EXISTS(SELECT 1 FROM "
    "scan_roots s JOIN resources current ON current.id=?1 WHERE "
    "s.id=activity_root_scopes.root_id AND instr(current.location,rtrim(s.path,'{}')||'{}')=1 "
    "AND NOT EXISTS(SELECT 1 FROM scan_exclusions ex WHERE ex.root_id=s.id AND "
    "(current.location=rtrim(s.path,'{}')||'{}'||ex.relative_path OR "
    "instr(current.location,rtrim(s.path,'{}')||'{}'||ex.relative_path||'{}')=1))) THEN 1 ELSE 0 "
    "END WHERE activity_id IN(SELECT o.activity_id FROM activity_origins o JOIN resources "
    "current ON current.id=?1 WHERE o.identity=current.identity)";

AppError invalid_scope() {
    return AppError::make("internal_error", "历史位置范围无效",
                          "The activity location scope is invalid.");
}

struct OriginResource {
    std::string kind;
    std::optional<std::string> identity;
    std::string location;
};

// `path` with the components of `folder` removed from its front, joined by the separator.
Result<std::string> relative_path(std::string_view folder, std::string_view path) {
    const auto base = platform::path_components(folder);
    const auto full = platform::path_components(path);
    if (full.size() < base.size())
        return fail(invalid_scope());
    for (size_t i = 0; i < base.size(); ++i) {
        if (base[i] != full[i])
            return fail(invalid_scope());
    }
    std::string relative;
    for (size_t i = base.size(); i < full.size(); ++i) {
        if (!relative.empty())
            relative += kPathSeparator;
        relative += full[i];
    }
    return relative;
}

Result<std::optional<std::string>> query_optional_text(Connection& connection, std::string_view sql,
                                                       std::string_view key) {
    FC_TRY(const auto row, first_row(connection, sql, key));
    if (!row)
        return fail(database_error());
    return row->get_optional_text(0);
}

// The name an activity stores: the given one, else the resource's current name.
Result<std::string> stored_activity_name(Connection& connection, std::string_view name,
                                         std::optional<std::string_view> resource_id) {
    if (!name.empty() || !resource_id)
        return std::string(name);
    FC_TRY(const auto row, first_row(connection, kResourceNameSql, *resource_id));
    if (!row)
        return fail(database_error());  // no such resource
    return row->get_text(0);
}

Result<OriginResource> query_origin_resource(Connection& connection, std::string_view resource_id) {
    FC_TRY(const auto row, first_row(connection, kResourceOriginSql, resource_id));
    if (!row)
        return fail(database_error());
    OriginResource resource;
    FC_TRY_VOID(read_columns(*row, resource.kind, resource.identity, resource.location));
    return resource;
}

Status insert_scope(Connection& connection, std::string_view activity_id,
                    const ManagedLocation& location, const std::string& file_location) {
    FC_TRY(const auto relative, relative_path(location.path, file_location));
    FC_TRY(const auto root_identity,
           query_optional_text(connection, kLocatorIdentitySql, location.id));
    return run_cached(connection, kInsertScopeSql, activity_id, location.id, root_identity,
                      relative);
}

}  // namespace

Result<std::string> record_activity(Connection& connection, std::string_view kind,
                                    std::string_view name,
                                    std::optional<std::string_view> resource_id,
                                    const platform::Services& platform) {
    FC_TRY(const auto stored_name, stored_activity_name(connection, name, resource_id));
    std::string id = platform.ids.new_uuid();
    const double at = platform.clock.now_ms();
    FC_TRY_VOID(run_cached(connection, kInsertActivitySql, id, kind, stored_name, resource_id, at));
    if (resource_id) {
        FC_TRY_VOID(record_activity_origin(connection, id, *resource_id, platform));
    }
    return id;
}

Status record_activity_origin(Connection& connection, std::string_view activity_id,
                              std::string_view resource_id, const platform::Services& platform) {
    FC_TRY(const auto resource, query_origin_resource(connection, resource_id));
    if (resource.kind != "file")
        return {};
    FC_TRY_VOID(
        run_cached(connection, kInsertOriginSql, activity_id, resource_id, resource.identity));
    FC_TRY(const auto locations, list_locations(connection));
    for (const auto& location : locations) {
        FC_TRY(const bool covers,
               location_covers(connection, location, resource.location, platform));
        if (covers) {
            FC_TRY_VOID(insert_scope(connection, activity_id, location, resource.location));
        }
    }
    return {};
}

Status revalidate_activity_scopes(Connection& connection, std::string_view resource_id) {
    return run_cached(connection, with_path_separator(kRevalidateScopesTemplate), resource_id);
}

}  // namespace ferncrest::core
