// The writing half of a scan: batches of prepared files recorded as file resources with their
// location memberships, search documents and activities, fenced by the scan's generation and the
// store's restore count.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/continuity/tracking_policy.h"
#include "core/library/holds.h"
#include "core/store/database.h"
#include "core/store/errors.h"
#include "core/store/store.h"

namespace ferncrest::core {

// What a scan takes at its start and carries to every check and batch: a scan whose generation
// or restore count is no longer current writes nothing.
struct ScanIdentity {
    std::string location_id;
    int64_t generation = 0;
    uint64_t restore_count = 0;
};

// One file prepared by the walk of a scan.
struct ScannedFile {
    std::string location;  // canonical path of the file
    std::string name;      // the walked entry's own name, valid UTF-8
    std::string identity;  // identity text of the file
    double size = 0;
    double modified_at = 0;  // ms since the Unix epoch
};

// A scan's progress: files prepared so far, and failures counted so far.
struct ScanCounters {
    uint32_t scanned = 0;
    uint32_t failures = 0;
    bool operator==(const ScanCounters&) const = default;
};

// Files handed to the writer at once.
inline constexpr size_t kScanBatchSize = 100;

// How writing one batch ended.
enum class BatchEnd {
    written,           // recorded and committed; the batch is empty
    overtaken,         // the scan is no longer current; nothing written, the batch untouched
    tracking_changed,  // the tracking locations are not those the batch was prepared with
};

// The writer of one scan, on the connection the scan holds for its whole run: its statements are
// prepared once, and the location's folder and exclusions are those the scan started with (a
// change of either raises the generation, which ends the scan).
class ScanWriter {
  public:
    ScanWriter(ScanWriter&&) noexcept;
    ~ScanWriter();

    static Result<ScanWriter> prepare(Store& store, Connection& scan_connection,
                                      const ScanIdentity& scan, std::string location_folder,
                                      std::vector<std::string> exclusions);

    // Records the files of `batch` under the scan-writer mutex and the shared store lock, in one
    // "BEGIN IMMEDIATE" transaction, and stores the counters. Each file is checked again on disk
    // first; one that no longer passes adds one to `counters.failures` and is skipped. The
    // usability of every location an activity scope was decided by is checked again before the
    // commit, and the batch written again when it changed. With `tracking` (the locations the
    // hand-off of the batch's files was decided by), the tracking locations are read again under
    // the lock: when they differ, `tracking` becomes them and nothing is written. Once the files
    // are taken, `batch` is empty, also when a failure rolls the whole batch back.
    Result<BatchEnd> write(std::vector<ScannedFile>& batch, ScanCounters& counters,
                           TrackingLocations* tracking);

  private:
    struct State;
    explicit ScanWriter(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// One batch written by a writer of its own on a connection of its own. True when written, false
// (and nothing written, `batch` untouched) when the scan is no longer current.
Result<bool> write_scan_batch(Store& store, const ScanIdentity& scan,
                              std::vector<ScannedFile>& batch, ScanCounters& counters);

// Whether the scan may still write: the restore count is unchanged, the location is active,
// unpaused and at the scan's generation, and its locator is usable (root_locator_state). Runs
// on the caller's connection, inside its transaction if it has one.
Result<bool> scan_is_current(const StoreHold& hold, Store& store, Connection& connection,
                             const ScanIdentity& scan);

}  // namespace ferncrest::core
