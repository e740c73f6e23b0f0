// Bringing unavailable managed locations and the files of moved ones back into line:
// reconnecting a location whose folder is back at its stored path, reporting one that stays
// unavailable, and re-finding a location's files under its current path after the folder was
// picked again elsewhere (its former paths are its aliases).
#pragma once

#include <optional>
#include <string>

#include "core/library/root_locator.h"
#include "core/locations/ingest.h"
#include "core/store/database.h"
#include "core/store/errors.h"
#include "core/store/store.h"

namespace ferncrest::core {

// One place where a file of a managed location may now be. As the FileRecheck of add_file it
// expects the stored identity and re-checks file_still_in_location.
struct LocationFileCandidate final : FileRecheck {
    LocationFileCandidate(const platform::Services& services, RootLocator root_locator,
                          std::string resource, std::string stored_identity,
                          std::string stored_location, std::string candidate_path)
        : platform(&services),
          locator(std::move(root_locator)),
          resource_id(std::move(resource)),
          identity(std::move(stored_identity)),
          location(std::move(stored_location)),
          path(std::move(candidate_path)) {}

    std::string expected_identity() const override { return identity; }
    Status recheck(const ExclusiveHold& hold, Connection& connection) const override;

    const platform::Services* platform;
    RootLocator locator;      // snapshot of the location's locator when the candidate was made
    std::string resource_id;  // the file resource
    std::string identity;     // its stored identity text
    std::string location;     // its stored path
    std::string path;         // where it may now be; its canonical path once tested
};

// The first step of the rescan pass: reconnect_locations, then the file records of every
// active, paused, available location are re-found. Availability failures are held back and the
// first is returned at the end.
Status check_locations(Store& store);

// Re-tests every locator (a folder back at its stored path becomes usable), then fails with
// root_unavailable for the first location, by id, that stays unavailable and unchanged.
Status reconnect_locations(Store& store);

// Re-finds every file of one active, paused location, 100 resource ids at a time; nothing for a
// location that is not so. root_unavailable when the location is not usable at a page's start.
Status recheck_location_files(Store& store, const std::string& location_id);

// Looks for the file under the current path of each usable location it belongs to (only
// `location_id`'s when given), derived through the location's path and aliases; a file found
// there with its stored identity is added again there (add_file). True when that happened.
Result<bool> recheck_location_file(Store& store, const std::string& resource_id,
                                   const std::optional<std::string>& location_id);

// The candidate's re-check inside add_file's transaction: the locator snapshot still holds, the
// resource is still recorded with the same identity and path in that location, and the location
// still covers the new path. permission_changed otherwise.
Status file_still_in_location(const LocationFileCandidate& candidate, const ExclusiveHold& hold,
                              Connection& connection);

}  // namespace ferncrest::core
