#include "app/library_work.h"

#include "core/catalog/listings.h"
#include "core/locations/root_locator.h"
#include "core/store/store.h"

namespace ferncrest::app {
namespace {

core::Status nothing_to_do(core::Store& /*store*/) {
    return {};
}

core::Status nothing_to_do_for(core::Store& /*store*/, const std::string& /*id*/) {
    return {};
}

core::Result<std::vector<std::string>> granted_file_paths(core::Store& store) {
    return core::with_read_snapshot(
        store, [](core::Connection& connection) -> core::Result<std::vector<std::string>> {
            FC_TRY(auto items, core::active_grant_items(connection));
            std::vector<std::string> paths;
            paths.reserve(items.size());
            for (auto& item : items) {
                paths.push_back(std::move(item.location));
            }
            return paths;
        });
}

}  // namespace

LibraryWork library_work() {
    LibraryWork work;
    // Scanning, reconnecting and document tracking join here as the core gains them.
    work.check_locations = &nothing_to_do;
    work.refresh_granted_files = &nothing_to_do;
    work.load_locations = [](core::Store& store) { return core::load_locations(store); };
    work.scan_location = &nothing_to_do_for;
    work.run_location_job = &nothing_to_do_for;
    work.refresh_changed_path = [](core::Store&, const std::string&) -> core::Result<bool> {
        return false;
    };
    work.reconnect_locations = &nothing_to_do;
    work.granted_file_paths = &granted_file_paths;
    work.sweep_document_anchors = &nothing_to_do;
    return work;
}

}  // namespace ferncrest::app
