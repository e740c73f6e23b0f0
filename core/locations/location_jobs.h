// Managed locations coming into being when the user picks a folder, and the location job that
// the application runs for a location: a scan when it is unpaused, a validity check and a
// re-finding of its files when it is paused.
#pragma once

#include <string>

#include "core/locations/scanning.h"
#include "core/store/errors.h"
#include "core/store/store.h"

namespace ferncrest::core {

// Makes the picked folder a managed location, or brings back the location that has the folder's
// identity or its path under its old id (a former path becomes an alias). The location ends
// active, unpaused, "idle", with a valid locator; revision and permission_version are raised.
// Returns the location id.
Result<std::string> add_location(Store& store, const std::string& path);

// The body of one location job: not_authorized when the id names no active location; a paused
// location has its locators revalidated and its files re-found; any other is scanned, telling
// `progress` as the scan goes.
Status run_location_job(Store& store, const std::string& location_id, const ScanProgress& progress);

// The same job with nobody to tell of a scan's progress.
Status run_location_job(Store& store, const std::string& location_id);

}  // namespace ferncrest::core
