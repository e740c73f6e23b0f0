#include "core/locations/scan_writer.h"

#include <sqlite3.h>

#include <optional>
#include <utility>

#include "base/utf8.h"
#include "core/library/activity_origin.h"
#include "core/library/library_sql.h"
#include "core/library/root_locator.h"
#include "core/library/session.h"
#include "core/locations/file_activity.h"
#include "core/locations/scan_scope.h"
#include "core/store/file_identity.h"
#include "platform/path_text.h"

namespace ferncrest::core {
namespace {

constexpr std::string_view kCurrentSql =
    "SELECT EXISTS(SELECT 1 FROM scan_roots WHERE id=?1 AND active=1 AND paused=0 AND "
    "generation=?2)";
constexpr std::string_view kFolderSql = "SELECT path FROM scan_roots WHERE id=?";
constexpr std::string_view kExclusionsSql =
    "SELECT relative_path FROM scan_exclusions WHERE root_id=?";
constexpr std::string_view kCountersSql =
    "UPDATE scan_roots SET scanned=?1,failures=?2 WHERE id=?3";

// The resource recorded with an identity (?1) and what a file seen again is compared with: its
// stored time, size, name, location and status, whether this location (?2) holds it already, and
// whether another file resource recorded at its location still has its confirmation.
// (`+kind`: those are found by their location, not by walking every file of the library.)
constexpr std::string_view kStoredFileSql =
    "SELECT r.id,r.modified_at,r.size,r.name,r.location,r.status,EXISTS(SELECT 1 FROM file_roots "
    "f WHERE f.root_id=?2 AND f.resource_id=r.id),EXISTS(SELECT 1 FROM resources o WHERE "
    "+o.kind='file' AND o.location=r.location AND o.id<>r.id AND "
    "o.status<>'identity_unconfirmed') FROM resources r WHERE r.identity=?1";
constexpr std::string_view kUnconfirmOthersSql =
    "UPDATE resources SET status='identity_unconfirmed' WHERE +kind='file' AND location IN "
    "(?1,?3) AND id<>?2 AND status<>'identity_unconfirmed'";
constexpr std::string_view kUpsertSql =
    "INSERT INTO resources(id,kind,name,location,identity,modified_at,size,status,created_at) "
    "VALUES(?1,'file',?2,?3,?4,?5,?6,'available',?7) ON CONFLICT(id) DO UPDATE SET "
    "name=excluded.name,location=excluded.location,modified_at=excluded.modified_at,"
    "size=excluded.size,status='available' WHERE resources.name<>excluded.name OR "
    "resources.location<>excluded.location OR resources.modified_at<>excluded.modified_at OR "
    "resources.size<>excluded.size OR resources.status<>'available'";
constexpr std::string_view kJoinLocationSql = "INSERT OR IGNORE INTO file_roots VALUES(?1,?2,?3)";
constexpr std::string_view kStampGenerationSql =
    "UPDATE file_roots SET generation=?3 WHERE root_id=?1 AND resource_id=?2 AND generation<>?3";

// How often a batch is written again when the usability of a location changed while it was
// being recorded; the last one commits whatever the locations did.
constexpr int kBatchAttempts = 3;

// Runs `statement` to its end with `args` and returns the number of rows it changed.
template <class... Args>
Result<int64_t> execute(Connection& connection, Statement& statement, const Args&... args) {
    statement.reset();
    FC_TRY_VOID(statement.bind_all(args...));
    FC_TRY_VOID(statement.run());
    return static_cast<int64_t>(sqlite3_changes64(connection.raw()));
}

// The statements a scan runs for each of its files, prepared once for the scan.
struct FileStatements {
    StatementRef stored_file;
    StatementRef unconfirm_others;
    StatementRef upsert;
    StatementRef join_location;
    StatementRef stamp_generation;

    static Result<FileStatements> prepare(Connection& connection) {
        FileStatements s;
        FC_TRY(s.stored_file, connection.prepare(kStoredFileSql));
        FC_TRY(s.unconfirm_others, connection.prepare(kUnconfirmOthersSql));
        FC_TRY(s.upsert, connection.prepare(kUpsertSql));
        FC_TRY(s.join_location, connection.prepare(kJoinLocationSql));
        FC_TRY(s.stamp_generation, connection.prepare(kStampGenerationSql));
        return s;
    }
};

// A resource already recorded with a file's identity, as the scan compares it.
struct StoredFile {
    std::string id;
    double modified_at = 0;
    double size = 0;
    std::string name;
    std::string location;
    std::string status;
    bool held_by_location = false;
    bool others_confirmed = false;  // another file resource at its location, still confirmed
};

// The metadata of the file when it is still the prepared one: a regular file (a link is not
// followed), with the prepared identity, at its canonical path. None otherwise.
std::optional<platform::FileMetadata> recheck_file(const ScannedFile& file,
                                                   const platform::FileSystem& files) {
    const auto entry = files.canonical_entry(file.location);
    if (!entry || !*entry || !is_regular_file((*entry)->metadata)) {
        return std::nullopt;
    }
    const auto identity = file_identity_from((*entry)->identity);
    if (!identity || *identity != file.identity) {
        return std::nullopt;
    }
    return (*entry)->metadata;
}

// What recording one file came to: its resource's document as the row holds it now, and whether
// one of its rows changed.
struct RecordedFile {
    DocumentValues document;
    bool changed = false;
};

// What recording the files of one batch came to.
struct RecordedBatch {
    std::vector<DocumentValues> recorded;
    std::vector<std::string> changed;
};

}  // namespace

struct ScanWriter::State {
    Store& store;
    Connection& connection;
    ScanIdentity scan;
    std::string folder;
    std::vector<std::string> exclusions;
    FileStatements statements;
    std::optional<std::optional<std::string>> application_folder;  // read when first needed

    const std::optional<std::string>& app_folder() {
        if (!application_folder) {
            application_folder = core::application_folder(store);
        }
        return *application_folder;
    }

    Result<std::optional<StoredFile>> find_stored(const std::string& identity) {
        FC_TRY(const auto row, first_row(statements.stored_file, identity, scan.location_id));
        if (!row) {
            return std::optional<StoredFile>();
        }
        StoredFile stored;
        FC_TRY_VOID(read_columns(*row, stored.id, stored.modified_at, stored.size, stored.name,
                                 stored.location, stored.status, stored.held_by_location,
                                 stored.others_confirmed));
        return std::optional<StoredFile>(std::move(stored));
    }

    // Whether a found resource keeps the path it was recorded under: that path still lies in the
    // scanned part of the location and still leads to this very file (two hard links, say).
    bool keeps_stored_path(const StoredFile& stored, const ScannedFile& file) {
        const platform::FileSystem& files = store.platform().files;
        if (platform::same_path_components(stored.location, file.location) ||
            !platform::path_is_within(stored.location, folder) ||
            !in_scan_scope(stored.location, folder, app_folder(), false) ||
            matches_exclusion(exclusions, stored.location, folder)) {
            return false;
        }
        auto canonical = files.canonical_path(stored.location);
        if (!canonical || !platform::same_path_components(*canonical, stored.location)) {
            return false;
        }
        auto metadata = files.metadata(stored.location, platform::LinkMode::no_follow);
        return metadata && same_file_at(stored.location, file.identity, *metadata, files);
    }

    // Records one re-checked file, all but its search document, which the batch's session keeps.
    // A file seen again exactly as recorded, at its recorded place, only has its generation
    // stamped: every other statement would change nothing.
    Result<RecordedFile> record_file(const ScannedFile& file,
                                     const platform::FileMetadata& metadata,
                                     LocationScopes& scopes) {
        FileStatements& s = statements;
        const double modified_at = modified_ms(metadata);
        const auto size = static_cast<double>(metadata.size);
        const std::string walked_text = base::replace_invalid_utf8(file.location);

        FC_TRY(const auto stored, find_stored(file.identity));
        if (stored && stored->location == file.location && walked_text == file.location &&
            stored->name == file.name && stored->modified_at == modified_at &&
            stored->size == size && stored->status == "available" && stored->held_by_location &&
            !stored->others_confirmed) {
            FC_TRY_VOID(execute(connection, *s.stamp_generation, scan.location_id, stored->id,
                                scan.generation));
            return RecordedFile{
                DocumentValues{stored->id, "file", stored->name, stored->location, modified_at},
                false};
        }

        std::string location = file.location;
        std::string name = file.name;
        if (stored && keeps_stored_path(*stored, file)) {
            location = stored->location;
            name = stored->name;
        }
        const std::string location_text = base::replace_invalid_utf8(location);
        const std::string id = stored ? stored->id : store.platform().ids.new_uuid();

        FC_TRY(const int64_t unconfirmed,
               execute(connection, *s.unconfirm_others, location_text, id, walked_text));
        FC_TRY(const int64_t upserted,
               execute(connection, *s.upsert, id, name, location_text, file.identity, modified_at,
                       size, store.platform().clock.now_ms()));
        FC_TRY(const int64_t joined,
               execute(connection, *s.join_location, scan.location_id, id, scan.generation));
        FC_TRY_VOID(
            execute(connection, *s.stamp_generation, scan.location_id, id, scan.generation));

        std::string_view kind;
        if (!stored) {
            kind = activity_kind::kFileDiscovered;
        } else if (stored->modified_at != modified_at || stored->size != size) {
            kind = activity_kind::kFileModified;
        }
        DocumentValues document{id, "file", name, location_text, modified_at};
        if (!kind.empty()) {
            FC_TRY_VOID(log_file_activity(connection, kind, id, name, modified_at, store.platform(),
                                          &scopes));
            return RecordedFile{std::move(document), true};
        }
        return RecordedFile{std::move(document), unconfirmed != 0 || upserted != 0 || joined != 0};
    }

    // Re-checks and records every file, counting those that no longer pass.
    Result<RecordedBatch> record_files(const std::vector<ScannedFile>& files,
                                       ScanCounters& counters, LocationScopes& scopes) {
        RecordedBatch batch;
        for (const auto& file : files) {
            const auto metadata = recheck_file(file, store.platform().files);
            if (!metadata) {
                ++counters.failures;
                continue;
            }
            FC_TRY(auto recorded, record_file(file, *metadata, scopes));
            if (recorded.changed) {
                batch.changed.push_back(recorded.document.entity_id);
            }
            batch.recorded.push_back(std::move(recorded.document));
        }
        return batch;
    }
};

ScanWriter::ScanWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}
ScanWriter::ScanWriter(ScanWriter&&) noexcept = default;
ScanWriter::~ScanWriter() = default;

Result<ScanWriter> ScanWriter::prepare(Store& store, Connection& scan_connection,
                                       const ScanIdentity& scan, std::string location_folder,
                                       std::vector<std::string> exclusions) {
    FC_TRY(auto statements, FileStatements::prepare(scan_connection));
    return ScanWriter(
        std::make_unique<State>(State{store, scan_connection, scan, std::move(location_folder),
                                      std::move(exclusions), std::move(statements), std::nullopt}));
}

Result<BatchEnd> ScanWriter::write(std::vector<ScannedFile>& batch, ScanCounters& counters,
                                   TrackingLocations* tracking) {
    State& s = *state_;
    const platform::Services& platform = s.store.platform();
    std::optional<std::vector<ScannedFile>> files;
    const ScanCounters before = counters;
    for (int attempt = 1;; ++attempt) {
        FC_TRY(auto session, ScanBatchSession::begin(s.store, s.connection));
        FC_TRY(const bool current,
               scan_is_current(session.hold().store_hold(), s.store, s.connection, s.scan));
        if (!current) {
            if (files) {
                batch = std::move(*files);
                counters = before;
            }
            return BatchEnd::overtaken;
        }
        if (tracking != nullptr) {
            FC_TRY(auto tracking_now, read_tracking_locations(s.connection, platform));
            if (tracking_now != *tracking) {
                *tracking = std::move(tracking_now);
                if (files) {
                    batch = std::move(*files);
                    counters = before;
                }
                return BatchEnd::tracking_changed;
            }
        }
        if (!files) {
            files = std::exchange(batch, {});
        }
        counters = before;
        FC_TRY(auto scopes, LocationScopes::read(s.connection));
        FC_TRY(auto recorded, s.record_files(*files, counters, scopes));
        if (!scopes.still_hold(platform.files) && attempt < kBatchAttempts) {
            continue;  // rolled back; written again with the locations as they are now
        }
        FC_TRY_VOID(run_cached(s.connection, kCountersSql, counters.scanned, counters.failures,
                               s.scan.location_id));
        FC_TRY_VOID(session.commit_recorded_files(recorded.recorded, std::move(recorded.changed)));
        return BatchEnd::written;
    }
}

Result<bool> scan_is_current(const StoreHold& /*hold*/, Store& store, Connection& connection,
                             const ScanIdentity& scan) {
    if (store.restore_count.load() != scan.restore_count) {
        return false;
    }
    {
        FC_TRY(const auto row,
               first_row(connection, kCurrentSql, scan.location_id, scan.generation));
        if (!row) {
            return fail(database_error());
        }
        FC_TRY(const bool current, row->get_bool(0));
        if (!current) {
            return false;
        }
    }
    return root_locator_state(connection, scan.location_id, store.platform());
}

Result<bool> write_scan_batch(Store& store, const ScanIdentity& scan,
                              std::vector<ScannedFile>& batch, ScanCounters& counters) {
    FC_TRY(auto connection, lease_scan_connection(store));
    std::string folder;
    std::vector<std::string> exclusions;
    {
        FC_TRY(const auto row, first_row(*connection, kFolderSql, scan.location_id));
        if (row) {
            FC_TRY(folder, row->get_text(0));
        }
        FC_TRY(exclusions, query_texts(*connection, kExclusionsSql, scan.location_id));
    }
    FC_TRY(auto writer,
           ScanWriter::prepare(store, *connection, scan, std::move(folder), std::move(exclusions)));
    FC_TRY(const BatchEnd end, writer.write(batch, counters, nullptr));
    return end == BatchEnd::written;
}

}  // namespace ferncrest::core
