/*
 * Stores where the file behind an activity was: the activity row, an origin row with the file's
 * identity, and a scope row with the relative path for each usable location that holds it.
 * LocationScopes reads the locations and locators once and remembers each usability answer, so
 * several origins can share one reading, and it can later tell whether the answers taken from disk
 * still stand. A separate update marks existing scope rows by where the file is now. Everything
 * runs on the caller's connection and nothing here commits, so rows written before an error are
 * the caller's to roll back.
 */
#include "core/library/activity_origin.h"

#include <algorithm>
#include <map>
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
// A location without a locator row still appears, with no identity and valid as 0; usable()
// accepts it on the missing identity before it would look at that 0.
constexpr std::string_view kLocatorsSql =
    "SELECT s.id,l.identity,coalesce(l.valid,0) FROM scan_roots s LEFT JOIN root_locators l ON "
    "l.root_id=s.id";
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
    // Also keeps the loop below from indexing past the end of `full`.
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

// The name an activity stores: the given one, else the resource's current name.
Result<std::string> stored_activity_name(Connection& connection, std::string_view name,
                                         std::optional<std::string_view> resource_id) {
    // An empty name without a resource is stored empty, as there is nothing to look it up from.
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

// Whether `path` lies inside the location's folder and outside all of its exclusions.
bool inside_and_not_excluded(const ManagedLocation& location, std::string_view path) {
    // A location's exclusions are relative to its folder, so each is joined to it before the test.
    if (!platform::path_is_within(path, location.path))
        return false;
    return std::none_of(
        location.exclusions.begin(), location.exclusions.end(), [&](const std::string& exclusion) {
            return platform::path_is_within(path, platform::join_path(location.path, exclusion));
        });
}

}  // namespace

Result<std::string> record_activity(Connection& connection, std::string_view kind,
                                    std::string_view name,
                                    std::optional<std::string_view> resource_id,
                                    const platform::Services& platform) {
    // Resolved before the insert, so an empty name with an unknown resource fails before any row
    // is written.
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
    // Reads all locations and locators anew for this one activity; for a batch, one LocationScopes
    // can serve many record_origin calls.
    FC_TRY(auto scopes, LocationScopes::read(connection));
    return scopes.record_origin(connection, activity_id, resource_id, platform);
}

Result<LocationScopes> LocationScopes::read(Connection& connection) {
    LocationScopes scopes;
    FC_TRY(auto listed, list_locations(connection));
    struct Locator {
        std::optional<std::string> identity;
        bool valid = false;
    };
    std::map<std::string, Locator> locators;
    {
        FC_TRY(const auto statement, connection.cached(kLocatorsSql));
        FC_TRY_VOID(for_each_row(*statement, [&](const Statement& row) -> Status {
            std::string id;
            Locator locator;
            FC_TRY_VOID(read_columns(row, id, locator.identity, locator.valid));
            locators.emplace(std::move(id), std::move(locator));
            return {};
        }));
        // The statement belongs to the connection's cache and outlives this block; resetting it
        // ends its read instead of leaving the cursor open.
        statement->reset();
    }
    for (auto& location : listed) {
        // Indexing the map adds an empty locator for a location the query did not return. The
        // reference points into the map, not into `location`, so it stays good when the location
        // is moved below.
        const Locator& locator = locators[location.id];
        // The last field starts as none, meaning usability has not been asked yet.
        scopes.locations_.push_back(
            Location{std::move(location), locator.identity, locator.valid, std::nullopt});
    }
    return scopes;
}

bool LocationScopes::usable(Location& location, const platform::FileSystem& files) {
    // Asked at most once per location. No locator identity gives true and an invalid locator gives
    // false, both without touching the disk; only a valid one compares the folder with its
    // identity.
    if (!location.usable) {
        // As root_locator_state answers for an active location.
        location.usable =
            !location.locator_identity ||
            (location.locator_valid &&
             root_matches_identity(location.listed.path, *location.locator_identity, files));
    }
    return *location.usable;
}

bool LocationScopes::still_hold(const platform::FileSystem& files) const {
    return std::all_of(locations_.begin(), locations_.end(), [&](const Location& location) {
        // Only answers that came from the disk are tested again: locations never asked about,
        // without an identity or with an invalid locator pass at once. A change in either
        // direction counts, so a folder that was unusable and now matches also gives false. The
        // remembered answers are not updated.
        return !location.usable || !location.locator_identity || !location.locator_valid ||
               root_matches_identity(location.listed.path, *location.locator_identity, files) ==
                   *location.usable;
    });
}

Status LocationScopes::record_origin(Connection& connection, std::string_view activity_id,
                                     std::string_view resource_id,
                                     const platform::Services& platform) {
    FC_TRY(const auto resource, query_origin_resource(connection, resource_id));
    // For anything but a file this succeeds without writing an origin or a scope.
    if (resource.kind != "file")
        return {};
    // Written even if no location holds the file, and also when the resource has no identity.
    FC_TRY_VOID(
        run_cached(connection, kInsertOriginSql, activity_id, resource_id, resource.identity));
    for (auto& location : locations_) {
        // The usability question may reach the disk, so it comes last and is asked only about
        // active locations that hold the file. This also limits what still_hold has to check
        // again.
        if (!location.listed.active ||
            !inside_and_not_excluded(location.listed, resource.location) ||
            !usable(location, platform.files)) {
            continue;
        }
        // Overlapping locations each get their own row: /a/b/x.txt is stored as b/x.txt under /a
        // and as x.txt under /a/b.
        FC_TRY(const auto relative, relative_path(location.listed.path, resource.location));
        FC_TRY_VOID(run_cached(connection, kInsertScopeSql, activity_id, location.listed.id,
                               location.locator_identity, relative));
    }
    return {};
}

// Activities are chosen by the identity in their origin row, not by resource id, so those recorded
// under another resource with the same identity are updated too; a resource without identity
// updates none. Each scope row gets 1 if the present location is under that root and outside its
// exclusions, else 0. Trimming and re-adding the separator makes /a and /a/ alike and keeps /ab/x
// from matching /a. With root /a and exclusion b, /a/b/x gives 0 and /a/c/x gives 1.
Status revalidate_activity_scopes(Connection& connection, std::string_view resource_id) {
    return run_cached(connection, with_path_separator(kRevalidateScopesTemplate), resource_id);
}

}  // namespace ferncrest::core
