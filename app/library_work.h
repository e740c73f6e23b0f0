// The library operations that the background workers and the folder watcher call. The
// application uses the core's (library_work()); tests replace single operations to make a step
// fail, block or count its calls.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/locations/scanning.h"
#include "core/records/catalog.h"
#include "core/store/errors.h"

namespace ferncrest::core {
struct Store;
}

namespace ferncrest::app {

struct LibraryWork {
    // Reconnects the managed locations and re-checks their known files.
    std::function<core::Status(core::Store&)> check_locations;
    // Re-checks every individually granted file.
    std::function<core::Status(core::Store&)> refresh_granted_files;
    std::function<core::Result<std::vector<core::ManagedLocation>>(core::Store&)> load_locations;
    // A scan and a location job tell the progress of their scan as it goes.
    std::function<core::Status(core::Store&, const std::string& location_id,
                               const core::ScanProgress& progress)>
        scan_location;
    std::function<core::Status(core::Store&, const std::string& location_id,
                               const core::ScanProgress& progress)>
        run_location_job;
    // Whether the library changed.
    std::function<core::Result<bool>(core::Store&, const std::string& path)> refresh_changed_path;
    std::function<core::Status(core::Store&)> reconnect_locations;
    // The full paths of the actively granted files.
    std::function<core::Result<std::vector<std::string>>(core::Store&)> granted_file_paths;
    // Binds the tracked documents that have no anchor yet.
    std::function<core::Status(core::Store&)> sweep_document_anchors;
};

// The core's operations.
LibraryWork library_work();

}  // namespace ferncrest::app
