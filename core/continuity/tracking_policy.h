// Per-location consent to document tracking: storing the consent (with the identity the location's
// folder had when it was given) and asking which location, if any, tracks documents at a path now.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/database.h"
#include "core/store/errors.h"
#include "core/store/store.h"
#include "platform/services.h"

namespace ferncrest::core {

// The condition, over a resources row `r`, of a document the user keeps, the only documents ever
// bound and followed: a file that is a favourite or in at least one workspace.
inline constexpr std::string_view kKeptDocumentSql =
    "r.kind='file' AND (r.favorite=1 OR EXISTS(SELECT 1 FROM workspace_resources wr WHERE "
    "wr.resource_id=r.id))";

// Turns tracking on or off for the managed location `root_id`, under the exclusive store lock in
// one transaction that raises both revision and permission_version. Turning it on needs an active,
// unpaused location with a usable locator and stores its folder's identity now; turning it off
// keeps the row (or finds none) and always succeeds. A poisoned lock, a missing, inactive or
// paused location and an unusable locator give continuity_conflict; an unreadable folder
// resource_unavailable.
Status set_tracking_policy(Store& store, const std::string& root_id, bool enabled);

// The id of the first location, in path order, that tracks documents at `path` now: active,
// unpaused, covering the path outside its exclusions, its locator usable, tracking enabled and
// its folder still the one consent was given for. None when no location does. Runs on the
// caller's connection and transaction; costs one query while no policy is enabled anywhere.
Result<std::optional<std::string>> tracking_policy_for(Connection& connection,
                                                       std::string_view path,
                                                       const platform::Services& platform);

// The locations that track documents now, read once for a whole batch of paths: each active,
// unpaused location whose locator is usable, whose tracking is enabled and whose folder is still
// the one consent was given for. A path that none of them holds (inside its folder, outside its
// exclusions) is tracked by no location; one that some of them holds is asked about again on
// its own (tracking_policy_for).
struct TrackingLocations {
    struct Location {
        std::string id;
        std::string path;
        std::vector<std::string> exclusions;
        std::string root_identity;  // the folder's identity when consent was given
        bool operator==(const Location&) const = default;
    };
    std::vector<Location> locations;
    bool operator==(const TrackingLocations&) const = default;

    // Whether one of the locations holds `path`.
    bool may_track(std::string_view path) const;
};

// The locations that track documents now, on the caller's connection and transaction; one query
// while no policy is enabled anywhere.
Result<TrackingLocations> read_tracking_locations(Connection& connection,
                                                  const platform::Services& platform);

}  // namespace ferncrest::core
