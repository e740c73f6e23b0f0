// Scanning a managed location into the library: the start that raises the location's
// generation, the walk with its filter, the preparation of each file, the batches handed to the
// scan writer with their currency checks, and the end that marks files no longer seen as
// "missing" after a walk without failures.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/locations/scan_writer.h"
#include "core/store/errors.h"
#include "core/store/store.h"
#include "platform/directory_walker.h"

namespace ferncrest::core {

// Called by a running scan once its location is marked "running", and again after every batch
// it wrote, outside the store lock: the application tells the interface from here.
using ScanProgress = std::function<void()>;

// Scans one active, unpaused, usable location from start to end. Returns nothing both when the
// scan completed and when it stopped because it was no longer current (paused, revoked,
// rescanned, restored, or its folder no longer matching). Fails with not_authorized when the
// location is missing, inactive or paused at the start, root_unavailable when its locator is not
// usable, and with the failure of a database step or of a batch.
Status scan_location(Store& store, const std::string& location_id, const ScanProgress& progress);

// The same scan with nobody to tell of its progress.
Status scan_location(Store& store, const std::string& location_id);

// Ends a scan that is no longer current: its own "running" state (same generation) becomes
// "partial_failure"; nothing is written after a restore.
Status end_interrupted_scan(Store& store, const ScanIdentity& scan);

// Prepares one walked file: its metadata, canonical path, the hand-off to document continuity,
// the scope test, its name and identity. With `tracking` (the locations that track documents,
// read for the batch), a file none of them holds is not handed to document continuity: it could
// find no tracking location for it.
Result<ScannedFile> prepare_scanned_file(const platform::WalkItem& entry, Store& store,
                                         const std::string& location_folder,
                                         const TrackingLocations* tracking = nullptr);

// A walk of a location folder through the scan's filter.
class ScanWalk {
  public:
    ScanWalk(const platform::DirectoryWalker& walker, std::string location_folder,
             std::vector<std::string> exclusions, std::optional<std::string> application_folder);

    const std::string& location_folder() const { return location_folder_; }

    // The next item that passes the filter, or nullptr at the end of the walk: error items and
    // the location folder itself always pass; links, pipes, sockets and devices never do, nor
    // does anything out of scan scope or excluded, and such a folder is not entered.
    const platform::WalkItem* next_scan_entry();

  private:
    bool passes(const platform::WalkItem& item) const;

    std::string location_folder_;
    std::vector<std::string> exclusions_;
    std::optional<std::string> application_folder_;
    std::unique_ptr<platform::DirectoryWalk> walk_;
};

}  // namespace ferncrest::core
