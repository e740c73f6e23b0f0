#include "core/locations/scanning.h"

#include <sqlite3.h>

#include <algorithm>
#include <utility>

#include "base/utf8.h"
#include "core/continuity/document_change.h"
#include "core/library/library_sql.h"
#include "core/library/root_locator.h"
#include "core/library/session.h"
#include "core/locations/scan_scope.h"
#include "core/store/file_identity.h"
#include "core/store/paths.h"
#include "platform/path_text.h"

namespace ferncrest::core {
namespace {

constexpr std::string_view kStartSql =
    "UPDATE scan_roots SET generation=generation+1,scan_state='running',scanned=0,failures=0 "
    "WHERE id=?";
constexpr std::string_view kGenerationSql = "SELECT generation FROM scan_roots WHERE id=?";
constexpr std::string_view kFinalStateSql =
    "UPDATE scan_roots SET scan_state=?1,scanned=?2,failures=?3 WHERE id=?4";
constexpr std::string_view kInterruptedSql =
    "UPDATE scan_roots SET scan_state='partial_failure' WHERE id=?1 AND generation=?2 AND "
    "scan_state='running'";

// A file resource this location saw before but not in this scan (?1 the location, ?2 the scan's
// generation) becomes "missing", unless a file seen by this scan replaced it at its path, it
// holds an active grant, or another current, usable location's latest scan saw it inside that
// location and outside its exclusions. Every {} stands for the path separator. (`+kind`: the
// rows are found by the location's file list, not by walking every file of the library.)
constexpr std::string_view kMarkMissingTemplate =
    "UPDATE resources SET status='missing' WHERE +kind='file' AND status<>'missing' AND id "
    "IN(SELECT resource_id FROM file_roots WHERE root_id=?1 AND generation<>?2) AND NOT "
    "EXISTS(SELECT 1 FROM resources replacement JOIN file_roots seen ON "
    "seen.resource_id=replacement.id WHERE replacement.kind='file' AND "
    "replacement.id<>resources.id AND replacement.location=resources.location AND "
    "replacement.status='available' AND seen.root_id=?1 AND seen.generation=?2) AND NOT "
    "EXISTS(SELECT 1 FROM file_grants g WHERE g.resource_id=resources.id AND g.active=1) AND NOT "
    "EXISTS(SELECT 1 FROM file_roots f JOIN scan_roots s ON s.id=f.root_id WHERE "
    "f.resource_id=resources.id AND s.active=1 AND f.generation=s.generation AND s.id<>?1 AND NOT "
    "EXISTS(SELECT 1 FROM root_locators l WHERE l.root_id=s.id AND l.valid=0) AND "
    "instr(resources.location,rtrim(s.path,'{}')||'{}')=1 AND NOT EXISTS(SELECT 1 FROM "
    "scan_exclusions ex WHERE ex.root_id=s.id AND "
    "(resources.location=rtrim(s.path,'{}')||'{}'||ex.relative_path OR "
    "instr(resources.location,rtrim(s.path,'{}')||'{}'||ex.relative_path||'{}')=1)))";

constexpr size_t kMaxOpenDirectories = 10;

AppError scan_not_allowed() {
    return AppError::make("not_authorized", "扫描已暂停或授权已撤销",
                          "Scanning is paused or authorization has been revoked.");
}

AppError outside_scope() {
    return AppError::make("not_authorized", "跳过越界文件",
                          "Skipped a file outside the authorized scope.");
}

AppError name_encoding_unsupported() {
    return AppError::make("invalid_input", "文件名称编码暂不支持",
                          "The filename encoding is not supported.");
}

// What the start of a scan hands to its walk.
struct ScanStart {
    ScanIdentity scan;
    ManagedLocation location;
};

Result<int64_t> read_generation(Connection& connection, const std::string& location_id) {
    FC_TRY(auto statement, connection.prepare(kGenerationSql));
    FC_TRY(const auto row, first_row(std::move(statement), location_id));
    if (!row) {
        return fail(database_error());
    }
    return row->get_int64(0);
}

// Marks the location "running" with a new generation, under the exclusive store lock.
Result<ScanStart> start_scan(Store& store, Connection& scan_connection,
                             const std::string& location_id) {
    FC_TRY_VOID(revalidate_locators(store));
    FC_TRY(auto session, WriteSession::open_on(store, scan_connection));
    Connection& connection = session.connection();
    FC_TRY(auto locations, list_locations(connection));
    const auto it = std::find_if(locations.begin(), locations.end(), [&](const auto& location) {
        return location.id == location_id && location.active && !location.paused;
    });
    if (it == locations.end()) {
        return fail(scan_not_allowed());
    }
    FC_TRY(const bool usable, root_locator_state(connection, location_id, store.platform()));
    if (!usable) {
        return fail(location_unavailable_error());
    }
    FC_TRY_VOID(run_changes(connection, kStartSql, location_id));
    FC_TRY(const int64_t generation, read_generation(connection, location_id));
    return ScanStart{ScanIdentity{location_id, generation, store.restore_count.load()},
                     std::move(*it)};
}

enum class Ending { finished, overtaken };

// The end of a walk, under the exclusive store lock: the missing-file update after a walk
// without failures, and the final state and counters.
Result<Ending> store_scan_end(Store& store, Connection& scan_connection, const ScanIdentity& scan,
                              const ScanCounters& counters) {
    FC_TRY(auto session, WriteSession::open_on(store, scan_connection));
    FC_TRY_VOID(session.start_transaction(Transaction::Kind::Deferred));
    Connection& connection = session.connection();
    FC_TRY(const bool current, scan_is_current(session.hold(), store, connection, scan));
    if (!current) {
        return Ending::overtaken;
    }
    int64_t missing = 0;
    std::string_view state = "partial_failure";
    if (counters.failures == 0) {
        FC_TRY(missing, run_changes(connection, with_path_separator(kMarkMissingTemplate),
                                    scan.location_id, scan.generation));
        state = "completed";
    }
    FC_TRY_VOID(run_changes(connection, kFinalStateSql, state, counters.scanned, counters.failures,
                            scan.location_id));
    // A status is nothing the month cache counts: noted as reaching no resource.
    FC_TRY_VOID(missing > 0 ? session.commit(LibraryChange{}) : session.commit_unchanged());
    return Ending::finished;
}

Status finish_scan(Store& store, Connection& scan_connection, const ScanIdentity& scan,
                   const ScanCounters& counters) {
    FC_TRY_VOID(revalidate_locators(store));
    FC_TRY(const Ending ending, store_scan_end(store, scan_connection, scan, counters));
    if (ending == Ending::overtaken) {
        return end_interrupted_scan(store, scan);
    }
    return {};
}

// Whether the scan may still write, on its own connection under the shared store lock, and the
// tracking locations the files prepared next are handed to document continuity by; none when
// the scan is no longer current.
Result<std::optional<TrackingLocations>> check_scan(Store& store, Connection& scan_connection,
                                                    const ScanIdentity& scan) {
    FC_TRY(auto session, ReadSession::open_on(store, scan_connection));
    FC_TRY(const bool current, scan_is_current(session.hold(), store, scan_connection, scan));
    if (!current) {
        return std::optional<TrackingLocations>();
    }
    FC_TRY(auto tracking, read_tracking_locations(scan_connection, store.platform()));
    return std::optional<TrackingLocations>(std::move(tracking));
}

// The hand-off of the batch's files again, now that `tracking` tracks other locations: a file
// whose hand-off fails counts as a failure instead of a prepared file, as it would have had it
// been prepared under them.
void hand_off_again(Store& store, const TrackingLocations& tracking,
                    std::vector<ScannedFile>& batch, ScanCounters& counters) {
    std::erase_if(batch, [&](const ScannedFile& file) {
        if (!tracking.may_track(file.location) ||
            apply_document_change_at_canonical(store, file.location)) {
            return false;
        }
        --counters.scanned;
        ++counters.failures;
        return true;
    });
}

// Writes a full (or the last) batch; false when the scan was found no longer current.
Result<bool> write_batch(Store& store, ScanWriter& writer, TrackingLocations& tracking,
                         std::vector<ScannedFile>& batch, ScanCounters& counters) {
    for (;;) {
        FC_TRY(const BatchEnd end, writer.write(batch, counters, &tracking));
        if (end != BatchEnd::tracking_changed) {
            return end == BatchEnd::written;
        }
        hand_off_again(store, tracking, batch, counters);
    }
}

// The walk of a started scan; false when the scan was found no longer current.
Result<bool> walk_location(Store& store, Connection& scan_connection, const ScanStart& start,
                           ScanCounters& counters, const ScanProgress& progress) {
    const ScanIdentity& scan = start.scan;
    ScanWalk walk(store.platform().walker, start.location.path, start.location.exclusions,
                  application_folder(store));
    FC_TRY(auto writer, ScanWriter::prepare(store, scan_connection, scan, start.location.path,
                                            start.location.exclusions));
    TrackingLocations tracking;
    std::vector<ScannedFile> batch;
    batch.reserve(kScanBatchSize);
    while (const platform::WalkItem* item = walk.next_scan_entry()) {
        if (counters.scanned % kScanBatchSize == 0) {
            FC_TRY(auto checked, check_scan(store, scan_connection, scan));
            if (!checked) {
                return false;
            }
            tracking = std::move(*checked);
        }
        if (item->is_error()) {
            ++counters.failures;
            continue;
        }
        if (item->kind == platform::EntryKind::directory ||
            item->kind == platform::EntryKind::link) {
            continue;
        }
        auto prepared = prepare_scanned_file(*item, store, walk.location_folder(), &tracking);
        if (!prepared) {
            ++counters.failures;
            continue;
        }
        batch.push_back(std::move(*prepared));
        ++counters.scanned;
        if (batch.size() >= kScanBatchSize) {
            FC_TRY(const bool current, write_batch(store, writer, tracking, batch, counters));
            if (!current) {
                return false;
            }
            if (progress) {
                progress();
            }
        }
    }
    return write_batch(store, writer, tracking, batch, counters);
}

}  // namespace

Status scan_location(Store& store, const std::string& location_id, const ScanProgress& progress) {
    // One connection for the scan's whole run: its start, checks, batches and end.
    FC_TRY(auto scan_connection, lease_scan_connection(store));
    FC_TRY(const auto start, start_scan(store, *scan_connection, location_id));
    if (progress) {
        progress();
    }
    ScanCounters counters;
    FC_TRY(const bool current, walk_location(store, *scan_connection, start, counters, progress));
    if (!current) {
        return end_interrupted_scan(store, start.scan);
    }
    return finish_scan(store, *scan_connection, start.scan, counters);
}

Status scan_location(Store& store, const std::string& location_id) {
    return scan_location(store, location_id, ScanProgress{});
}

Status end_interrupted_scan(Store& store, const ScanIdentity& scan) {
    FC_TRY_VOID(revalidate_locators(store));
    FC_TRY(auto session, WriteSession::open(store));
    if (store.restore_count.load() != scan.restore_count) {
        return {};  // a restore happened: nothing is written into the restored library
    }
    FC_TRY_VOID(session.start_transaction(Transaction::Kind::Deferred));
    FC_TRY(const int64_t changed,
           run_changes(session.connection(), kInterruptedSql, scan.location_id, scan.generation));
    return changed > 0 ? session.commit(LibraryChange{}) : session.commit_unchanged();
}

Result<ScannedFile> prepare_scanned_file(const platform::WalkItem& entry, Store& store,
                                         const std::string& location_folder,
                                         const TrackingLocations* tracking) {
    const platform::FileSystem& files = store.platform().files;
    auto looked = files.canonical_entry(entry.path);
    if (!looked) {
        return fail(map_io_error({}));
    }
    std::string canonical;
    platform::FileMetadata metadata;
    std::optional<platform::FsResult<platform::FileIdentityParts>> identity_parts;
    if (*looked) {
        // The walked path is its own canonical form, read in one look.
        canonical = entry.path;
        metadata = (*looked)->metadata;
        identity_parts = (*looked)->identity;
    } else {
        auto read = files.metadata(entry.path, platform::LinkMode::no_follow);
        auto resolved = files.canonical_path(entry.path);
        if (!read || !resolved) {
            return fail(map_io_error({}));
        }
        metadata = *read;
        canonical = std::move(*resolved);
    }
    if (tracking == nullptr || tracking->may_track(canonical)) {
        FC_TRY_VOID(identity_parts ? apply_document_change_at_canonical(store, canonical)
                                   : apply_document_change(store, canonical));
    }
    if (!platform::path_is_within(canonical, location_folder) || metadata.is_link) {
        return fail(outside_scope());
    }
    const std::string_view name = entry.name();
    if (!base::is_valid_utf8(name)) {
        return fail(name_encoding_unsupported());
    }
    std::string identity;
    if (identity_parts) {
        FC_TRY(identity, file_identity_from(*identity_parts));
    } else {
        FC_TRY(identity, read_file_identity(files, canonical));
    }
    return ScannedFile{std::move(canonical), std::string(name), std::move(identity),
                       static_cast<double>(metadata.size), modified_ms(metadata)};
}

ScanWalk::ScanWalk(const platform::DirectoryWalker& walker, std::string location_folder,
                   std::vector<std::string> exclusions,
                   std::optional<std::string> application_folder)
    : location_folder_(std::move(location_folder)),
      exclusions_(std::move(exclusions)),
      application_folder_(std::move(application_folder)),
      walk_(walker.walk(location_folder_, platform::WalkOptions{
                                              .metadata = true,
                                              .max_open_directories = kMaxOpenDirectories,
                                          })) {}

const platform::WalkItem* ScanWalk::next_scan_entry() {
    while (const platform::WalkItem* item = walk_->next()) {
        if (passes(*item)) {
            return item;
        }
        if (item->kind == platform::EntryKind::directory) {
            walk_->skip_subtree();
        }
    }
    return nullptr;
}

bool ScanWalk::passes(const platform::WalkItem& item) const {
    if (item.is_error() || item.depth == 0) {
        return true;
    }
    if (item.kind == platform::EntryKind::link || item.kind == platform::EntryKind::other) {
        return false;
    }
    const bool is_directory = item.kind == platform::EntryKind::directory;
    return in_scan_scope(item.path, location_folder_, application_folder_, is_directory) &&
           !matches_exclusion(exclusions_, item.path, location_folder_);
}

}  // namespace ferncrest::core
