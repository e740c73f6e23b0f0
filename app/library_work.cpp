/*
 * Builds the table of library operations by binding each slot to a function that takes the store
 * as an argument, so the table itself holds no store and no other state. Eight slots forward
 * straight to the core and hand its result back unchanged. The ninth, the list of granted paths,
 * is put together here from the active grants, read inside one snapshot.
 */
#include "app/library_work.h"

#include "core/continuity/anchor_binding.h"
#include "core/library/root_locator.h"
#include "core/library/session.h"
#include "core/library/visibility.h"
#include "core/locations/known_refresh.h"
#include "core/locations/location_jobs.h"
#include "core/locations/reconnect.h"
#include "core/locations/scanning.h"
#include "core/store/store.h"

namespace ferncrest::app {
namespace {

// Reads the active grants and keeps just their locations, in the order the grants came. No grants
// give an empty list, not a failure.
core::Result<std::vector<std::string>> granted_file_paths(core::Store& store) {
    return core::with_read_snapshot(
        store, [](core::Connection& connection) -> core::Result<std::vector<std::string>> {
            FC_TRY(auto items, core::active_grant_items(connection));
            std::vector<std::string> paths;
            paths.reserve(items.size());
            for (auto& item : items) {
                // The items are local to this call and dropped right after, so their strings can
                // be moved out.
                paths.push_back(std::move(item.location));
            }
            return paths;
        });
}

}  // namespace

LibraryWork library_work() {
    // A std::function left empty throws std::bad_function_call when called, so a slot added to the
    // struct needs its assignment here too.
    LibraryWork work;
    work.check_locations = [](core::Store& store) { return core::check_locations(store); };
    work.refresh_granted_files = [](core::Store& store) {
        return core::refresh_granted_files(store);
    };
    work.load_locations = [](core::Store& store) { return core::load_locations(store); };
    work.scan_location = [](core::Store& store, const std::string& id,
                            const core::ScanProgress& progress) {
        return core::scan_location(store, id, progress);
    };
    work.run_location_job = [](core::Store& store, const std::string& id,
                               const core::ScanProgress& progress) {
        return core::run_location_job(store, id, progress);
    };
    work.refresh_changed_path = [](core::Store& store, const std::string& path) {
        return core::refresh_changed_path(store, path);
    };
    work.reconnect_locations = [](core::Store& store) { return core::reconnect_locations(store); };
    work.granted_file_paths = &granted_file_paths;
    work.sweep_document_anchors = [](core::Store& store) {
        return core::sweep_document_anchors(store);
    };
    return work;
}

}  // namespace ferncrest::app
