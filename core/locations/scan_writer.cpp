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

constexpr std::string_view kFindByIdentitySql = "SELECT id FROM resources WHERE identity=?";
constexpr std::string_view kStoredStateSql =
    "SELECT modified_at,size,name,location FROM resources WHERE id=?";
// (`+kind`: the rows are found by their location; by kind, the planner would walk every file of
// the library for each file a scan records.)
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

// Runs `statement` to its end with `args` and returns the number of rows it changed.
template <class... Args>
Result<int64_t> execute(Connection& connection, Statement& statement, const Args&... args) {
    statement.reset();
    FC_TRY_VOID(statement.bind_all(args...));
    FC_TRY_VOID(statement.run());
    return static_cast<int64_t>(sqlite3_changes64(connection.raw()));
}

// The statements one batch runs for each of its files, prepared once per batch.
struct FileStatements {
    StatementRef find_by_identity;
    StatementRef stored_state;
    StatementRef unconfirm_others;
    StatementRef upsert;
    StatementRef join_location;
    StatementRef stamp_generation;

    static Result<FileStatements> prepare(Connection& connection) {
        FileStatements s;
        FC_TRY(s.find_by_identity, connection.prepare(kFindByIdentitySql));
        FC_TRY(s.stored_state, connection.prepare(kStoredStateSql));
        FC_TRY(s.unconfirm_others, connection.prepare(kUnconfirmOthersSql));
        FC_TRY(s.upsert, connection.prepare(kUpsertSql));
        FC_TRY(s.join_location, connection.prepare(kJoinLocationSql));
        FC_TRY(s.stamp_generation, connection.prepare(kStampGenerationSql));
        return s;
    }
};

// What a batch knows while it records its files.
struct Batch {
    Store& store;
    Connection& connection;
    const ScanIdentity& scan;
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
};

struct StoredFile {
    double modified_at = 0;
    double size = 0;
    std::string name;
    std::string location;
};

Result<std::string> read_folder(Connection& connection, const std::string& location_id) {
    FC_TRY(auto statement, connection.prepare(kFolderSql));
    FC_TRY(const auto row, first_row(std::move(statement), location_id));
    if (!row) {
        return fail(database_error());
    }
    return row->get_text(0);
}

// The metadata of the file when it is still the prepared one: a regular file (a link is not
// followed), with the prepared identity, at its canonical path. None otherwise.
std::optional<platform::FileMetadata> recheck_file(const ScannedFile& file,
                                                   const platform::FileSystem& files) {
    auto metadata = files.metadata(file.location, platform::LinkMode::no_follow);
    if (!metadata || !is_regular_file(*metadata)) {
        return std::nullopt;
    }
    auto identity = read_file_identity(files, file.location);
    if (!identity || *identity != file.identity) {
        return std::nullopt;
    }
    auto canonical = files.canonical_path(file.location);
    if (!canonical || !platform::same_path_components(*canonical, file.location)) {
        return std::nullopt;
    }
    return *metadata;
}

// Whether a found resource keeps the path it was recorded under: that path still lies in the
// scanned part of the location and still leads to this very file (two hard links, say).
bool keeps_stored_path(Batch& batch, const StoredFile& stored, const ScannedFile& file) {
    const platform::FileSystem& files = batch.store.platform().files;
    if (platform::same_path_components(stored.location, file.location) ||
        !platform::path_is_within(stored.location, batch.folder) ||
        !in_scan_scope(stored.location, batch.folder, batch.app_folder(), false) ||
        matches_exclusion(batch.exclusions, stored.location, batch.folder)) {
        return false;
    }
    auto canonical = files.canonical_path(stored.location);
    if (!canonical || !platform::same_path_components(*canonical, stored.location)) {
        return false;
    }
    auto metadata = files.metadata(stored.location, platform::LinkMode::no_follow);
    return metadata && same_file_at(stored.location, file.identity, *metadata, files);
}

Result<std::optional<std::string>> find_by_identity(Batch& batch, const std::string& identity) {
    FC_TRY(const auto row, first_row(batch.statements.find_by_identity, identity));
    if (!row) {
        return std::optional<std::string>();
    }
    FC_TRY(auto id, row->get_text(0));
    return std::optional<std::string>(std::move(id));
}

Result<StoredFile> read_stored(Batch& batch, const std::string& id) {
    FC_TRY(const auto row, first_row(batch.statements.stored_state, id));
    if (!row) {
        return fail(database_error());
    }
    StoredFile stored;
    FC_TRY_VOID(read_columns(*row, stored.modified_at, stored.size, stored.name, stored.location));
    return stored;
}

// What recording one file came to: its resource, and whether one of its rows changed.
struct RecordedFile {
    std::string resource_id;
    bool changed = false;
};

// Records one re-checked file, all but its search document, which the batch's session keeps.
Result<RecordedFile> record_file(Batch& batch, const ScannedFile& file,
                                 const platform::FileMetadata& metadata) {
    FileStatements& s = batch.statements;
    Connection& connection = batch.connection;
    const double modified_at = modified_ms(metadata);
    const auto size = static_cast<double>(metadata.size);

    FC_TRY(const auto found, find_by_identity(batch, file.identity));
    std::optional<StoredFile> stored;
    std::string location = file.location;
    std::string name = file.name;
    if (found) {
        FC_TRY(stored, read_stored(batch, *found));
        if (keeps_stored_path(batch, *stored, file)) {
            location = stored->location;
            name = stored->name;
        }
    }
    const std::string location_text = base::replace_invalid_utf8(location);
    const std::string walked_text = base::replace_invalid_utf8(file.location);
    const std::string id = found ? *found : batch.store.platform().ids.new_uuid();

    FC_TRY(const int64_t unconfirmed,
           execute(connection, *s.unconfirm_others, location_text, id, walked_text));
    FC_TRY(const int64_t upserted,
           execute(connection, *s.upsert, id, name, location_text, file.identity, modified_at, size,
                   batch.store.platform().clock.now_ms()));
    FC_TRY(const int64_t joined, execute(connection, *s.join_location, batch.scan.location_id, id,
                                         batch.scan.generation));
    FC_TRY_VOID(execute(connection, *s.stamp_generation, batch.scan.location_id, id,
                        batch.scan.generation));

    std::string_view kind;
    if (!found) {
        kind = activity_kind::kFileDiscovered;
    } else if (stored->modified_at != modified_at || stored->size != size) {
        kind = activity_kind::kFileModified;
    }
    if (!kind.empty()) {
        FC_TRY_VOID(
            log_file_activity(connection, kind, id, name, modified_at, batch.store.platform()));
        return RecordedFile{id, true};
    }
    return RecordedFile{id, unconfirmed != 0 || upserted != 0 || joined != 0};
}

Result<Batch> open_batch(Store& store, Connection& connection, const ScanIdentity& scan) {
    FC_TRY(auto folder, read_folder(connection, scan.location_id));
    FC_TRY(auto exclusions, query_texts(connection, kExclusionsSql, scan.location_id));
    FC_TRY(auto statements, FileStatements::prepare(connection));
    return Batch{store,
                 connection,
                 scan,
                 std::move(folder),
                 std::move(exclusions),
                 std::move(statements),
                 std::nullopt};
}

Status store_counters(Connection& connection, const ScanIdentity& scan,
                      const ScanCounters& counters) {
    return run_cached(connection, kCountersSql, counters.scanned, counters.failures,
                      scan.location_id);
}

}  // namespace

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
    FC_TRY(const auto hold, hold_scan_writer(store));
    FC_TRY(auto lease, store.connections.lease(ConnectionUse::own));
    Connection& connection = *lease;
    FC_TRY(auto transaction, Transaction::begin(connection, Transaction::Kind::Immediate));
    FC_TRY(const bool current, scan_is_current(hold.store_hold(), store, connection, scan));
    if (!current) {
        return false;
    }
    const std::vector<ScannedFile> files = std::exchange(batch, {});
    std::vector<std::string> recorded;
    std::vector<std::string> changed;
    {
        FC_TRY(auto open, open_batch(store, connection, scan));
        for (const auto& file : files) {
            const auto metadata = recheck_file(file, store.platform().files);
            if (!metadata) {
                ++counters.failures;
                continue;
            }
            FC_TRY(auto file_record, record_file(open, file, *metadata));
            if (file_record.changed) {
                changed.push_back(file_record.resource_id);
            }
            recorded.push_back(std::move(file_record.resource_id));
        }
    }
    FC_TRY_VOID(store_counters(connection, scan, counters));
    FC_TRY_VOID(
        commit_recorded_files(store, connection, transaction, recorded, std::move(changed)));
    return true;
}

}  // namespace ferncrest::core
