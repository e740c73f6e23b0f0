/*
 * Records activities and, for those about a file, where that file was at the time: one origin row
 * with the file's identity, and one scope row for each managed location that covers it.
 * record_activity inserts the activity and then passes its new id to record_activity_origin;
 * revalidate_activity_scopes later marks stored scopes again from the file's current location.
 * Nothing here begins a transaction, so rows written before a failure stay unless the caller rolls
 * them back.
 */
#include "core/catalog/activity_origin.h"

#include <vector>

#include "base/time.h"
#include "base/uuid.h"
#include "core/locations/root_locator.h"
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
// The outer SELECT yields one row even when the location has no locator, with NULL as its value.
// query_optional_text relies on this, since it treats a missing row as an error.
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

// The identity is empty when the column is NULL, and it goes into the origin row in that state.
struct OriginResource {
    std::string kind;
    std::optional<std::string> identity;
    std::string location;
};

// `path` with the components of `folder` removed from its front, joined by the separator.
Result<std::string> relative_path(std::string_view folder, std::string_view path) {
    // Whole components are compared, not characters, so "/docs" is no prefix of "/docs2/a.txt".
    // With folder "/docs" and path "/docs/a/b.txt" the result is "a/b.txt"; equal paths give an
    // empty string.
    const auto base = platform::path_components(folder);
    const auto full = platform::path_components(path);
    // A path with fewer components can't lie inside the folder. This also keeps full[i] in range
    // in the loop below.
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

// Keeps two cases apart: a NULL column is a success with no value, while a query without a row is
// a database_error.
Result<std::optional<std::string>> query_optional_text(Connection& connection, std::string_view sql,
                                                       std::string_view key) {
    auto row = first_row(connection, sql, key);
    if (!row)
        return fail(std::move(row).error());
    if (!*row)
        return fail(database_error());
    return (*row)->get_optional_text(0);
}

// The name an activity stores: the given one, else the resource's current name.
Result<std::string> stored_activity_name(Connection& connection, std::string_view name,
                                         std::optional<std::string_view> resource_id) {
    // A given name skips the lookup, so the resource isn't checked here. Without a name or a
    // resource, the stored name is empty.
    if (!name.empty() || !resource_id)
        return std::string(name);
    auto statement = connection.prepare(kResourceNameSql);
    if (!statement)
        return fail(std::move(statement).error());
    if (auto bound = (*statement)->bind(1, *resource_id); !bound)
        return fail(std::move(bound).error());
    auto row = (*statement)->step();
    if (!row)
        return fail(std::move(row).error());
    if (!*row)
        return fail(database_error());  // no such resource
    return (*statement)->get_text(0);
}

Result<OriginResource> query_origin_resource(Connection& connection, std::string_view resource_id) {
    auto row = first_row(connection, kResourceOriginSql, resource_id);
    if (!row)
        return fail(std::move(row).error());
    if (!*row)
        return fail(database_error());
    auto kind = (*row)->get_text(0);
    auto identity = (*row)->get_optional_text(1);
    auto location = (*row)->get_text(2);
    // A NULL identity passes this test, because identity is false only when reading the column
    // failed.
    if (!kind || !identity || !location)
        return fail(database_error());
    return OriginResource{std::move(*kind), std::move(*identity), std::move(*location)};
}

// Expects a location that location_covers has accepted for this file; if the components disagree,
// relative_path fails with internal_error. The locator's identity is copied into the row as it is
// now, or as NULL when there is none.
Status insert_scope(Connection& connection, std::string_view activity_id,
                    const ManagedLocation& location, const std::string& file_location) {
    auto relative = relative_path(location.path, file_location);
    if (!relative)
        return fail(std::move(relative).error());
    auto root_identity = query_optional_text(connection, kLocatorIdentitySql, location.id);
    if (!root_identity)
        return fail(std::move(root_identity).error());
    auto statement = connection.cached(kInsertScopeSql);
    if (!statement)
        return fail(std::move(statement).error());
    if (auto bound = (*statement)->bind_all(activity_id, location.id, *root_identity, *relative);
        !bound) {
        return bound;
    }
    return (*statement)->run();
}

}  // namespace

Result<std::string> record_activity(Connection& connection, std::string_view kind,
                                    std::string_view name,
                                    std::optional<std::string_view> resource_id,
                                    const platform::FileSystem& fs) {
    auto stored_name = stored_activity_name(connection, name, resource_id);
    if (!stored_name)
        return fail(std::move(stored_name).error());
    std::string id = base::new_uuid_v4();
    const double at = base::now_ms();
    auto statement = connection.prepare(kInsertActivitySql);
    if (!statement)
        return fail(std::move(statement).error());
    if (auto bound = (*statement)->bind_all(id, kind, *stored_name, resource_id, at); !bound)
        return fail(std::move(bound).error());
    if (auto inserted = (*statement)->run(); !inserted)
        return fail(std::move(inserted).error());
    // Restoring a backup refuses a library in which a file's activity has no origin row, so this
    // step must follow the insert for every activity with a resource. The origin also needs the id
    // made above.
    if (resource_id) {
        if (auto origin = record_activity_origin(connection, id, *resource_id, fs); !origin)
            return fail(std::move(origin).error());
    }
    return id;
}

Status record_activity_origin(Connection& connection, std::string_view activity_id,
                              std::string_view resource_id, const platform::FileSystem& fs) {
    auto resource = query_origin_resource(connection, resource_id);
    if (!resource)
        return fail(std::move(resource).error());
    // Resources of other kinds get no origin or scope, and that counts as success.
    if (resource->kind != "file")
        return {};
    auto statement = connection.cached(kInsertOriginSql);
    if (!statement)
        return fail(std::move(statement).error());
    // The statement names no columns, so the order of these values must match the order of the
    // table's columns.
    if (auto bound = (*statement)->bind_all(activity_id, resource_id, resource->identity); !bound)
        return bound;
    if (auto inserted = (*statement)->run(); !inserted)
        return inserted;
    auto locations = list_locations(connection);
    if (!locations)
        return fail(std::move(locations).error());
    // The loop goes on after a match because managed locations can be nested. If "/docs" and
    // "/docs/a" both cover "/docs/a/b.txt", two scopes are stored, "a/b.txt" and "b.txt". A file
    // outside them all keeps its origin row alone.
    for (const auto& location : *locations) {
        auto covers = location_covers(connection, location, resource->location, fs);
        if (!covers)
            return fail(std::move(covers).error());
        if (!*covers)
            continue;
        if (auto scope = insert_scope(connection, activity_id, location, resource->location);
            !scope) {
            return scope;
        }
    }
    return {};
}

// Sets retired_location_valid to 1 or 0 on the scopes of every activity whose origin has the
// resource's present identity, even if it was recorded under another resource id; a NULL identity
// matches none. A scope gets 1 when the resource now lies under the scope's own location and not
// in an excluded subfolder. Trimming the path's trailing separators and adding one makes "/docs"
// and "/docs/" both match "/docs/a.txt" but not "/docs2/a.txt". An exclusion "old" covers
// "/docs/old" itself and whatever is below it, but not "/docs/older".
Status revalidate_activity_scopes(Connection& connection, std::string_view resource_id) {
    auto statement = connection.cached(with_path_separator(kRevalidateScopesTemplate));
    if (!statement)
        return fail(std::move(statement).error());
    if (auto bound = (*statement)->bind(1, resource_id); !bound)
        return bound;
    return (*statement)->run();
}

}  // namespace ferncrest::core
