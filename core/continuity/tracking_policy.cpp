/*
 * Decides which managed locations may have their documents followed, from one policy row per
 * location holding an enabled flag and the folder identity taken at consent. Both readers ask
 * first whether any policy is enabled, then walk the listed locations, testing the in-memory flags
 * before anything that needs a query or the disk. A location counts only while its folder still
 * has the stored identity, so a folder replaced at the same path stops tracking without any row
 * being changed. The writer reads that identity itself, so callers pass only an id and a flag.
 */
#include "core/continuity/tracking_policy.h"

#include <algorithm>

#include "core/continuity/continuity_errors.h"
#include "core/library/library_sql.h"
#include "core/library/root_locator.h"
#include "core/library/session.h"
#include "core/store/file_identity.h"
#include "platform/path_text.h"

namespace ferncrest::core {
namespace {

constexpr std::string_view kAnyEnabledSql =
    "SELECT EXISTS(SELECT 1 FROM document_tracking_policies WHERE enabled=1)";
constexpr std::string_view kEnabledIdentitySql =
    "SELECT root_identity FROM document_tracking_policies WHERE root_id=? AND enabled=1";
// The values follow the table's own column order (location id, identity, flag), as no columns are
// named. For an existing row the identity is replaced too, so enabling again consents to the
// folder as it is at that moment.
constexpr std::string_view kEnableSql =
    "INSERT INTO document_tracking_policies VALUES(?1,?2,?3) ON CONFLICT(root_id) DO UPDATE SET "
    "root_identity=excluded.root_identity,enabled=excluded.enabled";
constexpr std::string_view kDisableSql =
    "UPDATE document_tracking_policies SET enabled=0 WHERE root_id=?";

// Whether the location's folder is still the one whose identity was stored with the consent; an
// unreadable folder or identity only counts as not.
bool folder_still_consented(const ManagedLocation& location, std::string_view root_identity,
                            const platform::FileSystem& files) {
    // Answering with a plain bool keeps one unreachable folder from failing a walk over all the
    // locations.
    if (!files.metadata(location.path, platform::LinkMode::follow)) {
        return false;
    }
    const auto identity = read_file_identity(files, location.path);
    return identity && *identity == root_identity;
}

// Whether `location` tracks documents at `path` now.
Result<bool> location_tracks(Connection& connection, const ManagedLocation& location,
                             std::string_view path, const platform::Services& platform) {
    // These flags are already in memory, so an inactive or paused location costs no query and no
    // disk access.
    if (!location.active || location.paused) {
        return false;
    }
    FC_TRY(const bool covers, location_covers(connection, location, path, platform));
    if (!covers) {
        return false;
    }
    FC_TRY(const auto root_identity,
           query_text_or_none(connection, kEnabledIdentitySql, location.id));
    // No enabled row leaves the identity empty, and the folder is then not looked at.
    return root_identity && folder_still_consented(location, *root_identity, platform.files);
}

// The consented identity of `location` when it tracks documents now, whatever the path.
Result<std::optional<std::string>> tracking_identity(Connection& connection,
                                                     const ManagedLocation& location,
                                                     const platform::Services& platform) {
    if (!location.active || location.paused) {
        return std::optional<std::string>();
    }
    // With no path to test, the locator is asked about directly, where location_tracks asks
    // location_covers.
    FC_TRY(const bool usable, root_locator_state(connection, location.id, platform));
    if (!usable) {
        return std::optional<std::string>();
    }
    FC_TRY(auto root_identity, query_text_or_none(connection, kEnabledIdentitySql, location.id));
    if (!root_identity || !folder_still_consented(location, *root_identity, platform.files)) {
        return std::optional<std::string>();
    }
    return root_identity;
}

// The identity of the folder of `root_id`, when tracking may be turned on for it.
Result<std::string> consentable_folder_identity(Connection& connection, const std::string& root_id,
                                                const platform::Services& platform) {
    FC_TRY(const auto locations, list_locations(connection));
    const ManagedLocation* location = nullptr;
    for (const auto& candidate : locations) {
        // An unknown id, an inactive location and a paused one all leave the pointer null and end
        // in the same conflict error. The pointer refers into `locations`, which must therefore
        // outlive its use below.
        if (candidate.id == root_id && candidate.active && !candidate.paused) {
            location = &candidate;
            break;
        }
    }
    if (location == nullptr) {
        return fail(continuity_conflict_error());
    }
    FC_TRY(const bool usable, root_locator_state(connection, root_id, platform));
    if (!usable) {
        return fail(continuity_conflict_error());
    }
    // Tested apart from the locator so that an unreadable folder gives an I/O error and not a
    // conflict.
    if (!platform.files.metadata(location->path, platform::LinkMode::follow)) {
        return fail(map_io_error({}));
    }
    return read_file_identity(platform.files, location->path);
}

// Turning off skips every check, so consent can be withdrawn while the folder is gone or the
// location is paused. Turning on writes only after all checks have passed and the identity was
// read.
Status store_policy(Connection& connection, const std::string& root_id, bool enabled,
                    const platform::Services& platform) {
    if (!enabled) {
        return run_cached(connection, kDisableSql, root_id);
    }
    FC_TRY(const auto identity, consentable_folder_identity(connection, root_id, platform));
    return run_cached(connection, kEnableSql, root_id, identity, 1);
}

}  // namespace

// Exclusions count per location, not across them: with /a excluding b and /a/b listed as well,
// /a/b/x is refused by the first and held by the second, so the answer is true. An empty list
// gives false.
bool TrackingLocations::may_track(std::string_view path) const {
    return std::any_of(locations.begin(), locations.end(), [&](const Location& location) {
        return platform::path_is_within(path, location.path) &&
               std::none_of(location.exclusions.begin(), location.exclusions.end(),
                            [&](const std::string& exclusion) {
                                return platform::path_is_within(
                                    path, platform::join_path(location.path, exclusion));
                            });
    });
}

Result<TrackingLocations> read_tracking_locations(Connection& connection,
                                                  const platform::Services& platform) {
    TrackingLocations tracking;
    FC_TRY(const bool any_enabled, query_bool(connection, kAnyEnabledSql));
    if (!any_enabled) {
        return tracking;
    }
    FC_TRY(const auto locations, list_locations(connection));
    for (const auto& location : locations) {
        // A location that does not track is skipped, while a failed query ends the whole reading.
        // Entries keep the listing's order, which matters because comparing two TrackingLocations
        // compares their vectors element by element.
        FC_TRY(auto identity, tracking_identity(connection, location, platform));
        if (identity) {
            tracking.locations.push_back(
                {location.id, location.path, location.exclusions, std::move(*identity)});
        }
    }
    return tracking;
}

Status set_tracking_policy(Store& store, const std::string& root_id, bool enabled) {
    FC_TRY(auto session,
           WriteSession::begin(store, Transaction::Kind::Deferred, continuity_poison));
    FC_TRY_VOID(store_policy(session.connection(), root_id, enabled, store.platform()));
    // Nothing the timeline shows depends on a policy: noted as reaching no resource.
    LibraryChange change;
    // Set whatever store_policy did, so turning off a location that has no row still commits this
    // change.
    change.authorization = true;
    return session.commit(change);
}

Result<std::optional<std::string>> tracking_policy_for(Connection& connection,
                                                       std::string_view path,
                                                       const platform::Services& platform) {
    FC_TRY(const bool any_enabled, query_bool(connection, kAnyEnabledSql));
    if (!any_enabled) {
        return std::optional<std::string>();
    }
    FC_TRY(const auto locations, list_locations(connection));
    for (const auto& location : locations) {
        // The first match wins. If /a and /a/b both track, and /a is listed first, /a/b/x gives
        // the id of /a; if /a excludes b, the walk goes on and gives the id of /a/b.
        FC_TRY(const bool tracks, location_tracks(connection, location, path, platform));
        if (tracks) {
            return std::optional<std::string>(location.id);
        }
    }
    return std::optional<std::string>();
}

}  // namespace ferncrest::core
