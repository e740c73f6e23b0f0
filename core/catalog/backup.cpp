#include "core/catalog/backup.h"

#include <sqlite3.h>

#include <array>
#include <filesystem>
#include <string_view>

#include "core/library/holds.h"
#include "core/library/search_index.h"
#include "core/store/migrations.h"
#include "core/store/schema_objects.h"
#include "core/store/store_open.h"

namespace ferncrest::core {
namespace {

constexpr int kBackupBusyTimeoutMs = 1500;

// The tables, and then the columns, a restored library must have after migration.
constexpr std::array<std::string_view, 6> kRequiredTables = {
    "resources", "workspaces", "workspace_resources", "operations", "settings", "scan_roots",
};
constexpr std::array<std::string_view, 7> kRequiredColumns = {
    "SELECT id,text,pinned,version,updated_at,deleted FROM scratch_notes LIMIT 0",
    "SELECT resource_id,identity,bookmark FROM file_locators LIMIT 0",
    "SELECT root_id,identity,bookmark,valid FROM root_locators LIMIT 0",
    "SELECT root_id,path FROM root_aliases LIMIT 0",
    "SELECT activity_id,observed_resource_id,identity FROM activity_origins LIMIT 0",
    "SELECT activity_id,root_id,root_identity,relative_path,retired_location_valid FROM "
    "activity_root_scopes LIMIT 0",
    "SELECT event_id,source_resource_id,merged_resource_id,previous_identity,selected_identity "
    "FROM resource_relinks LIMIT 0",
};

// A restored library grants nothing: the user chooses locations and files again.
constexpr std::string_view kResetAuthorizationsSql =
    "UPDATE root_locators SET valid=0;"
    "UPDATE scan_roots SET active=0,paused=0,generation=generation+1,scan_state='idle';"
    "UPDATE file_grants SET active=0;"
    "UPDATE document_tracking_policies SET enabled=0;"
    "DELETE FROM operations;";

constexpr std::string_view kActivitiesWithoutOriginSql =
    "SELECT EXISTS(SELECT 1 FROM activities a JOIN resources r ON r.id=a.resource_id WHERE "
    "r.kind='file' AND NOT EXISTS(SELECT 1 FROM activity_origins o WHERE o.activity_id=a.id))";

AppError destination_exists() {
    return AppError::make("conflict", "备份目标已存在，请选择新文件名",
                          "The backup destination already exists. Choose a new filename.");
}
AppError unsupported_backup_version() {
    return AppError::make("unsupported_data_version", "备份版本不受支持",
                          "This backup version is not supported.");
}
AppError failed_integrity_check() {
    return AppError::make("database_error", "备份完整性校验失败",
                          "The backup failed its integrity check.");
}
AppError missing_activity_origins() {
    return AppError::make("database_error", "备份缺少必要的历史授权记录",
                          "The backup is missing required activity authorization records.");
}

bool something_at(const platform::FileSystem& files, const std::string& path) {
    return files.metadata(path, platform::LinkMode::no_follow).has_value();
}

// A connection that reads an untrusted schema: defensive (no writable schema, no direct writes to
// a full-text table's own storage) and without trust in the schema (functions and virtual tables
// that are not harmless cannot be used from triggers, views or schema expressions).
Status distrust_schema(Connection& connection) {
    int rc = sqlite3_db_config(connection.raw(), SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    if (rc == SQLITE_OK) {
        rc = sqlite3_db_config(connection.raw(), SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    }
    return rc == SQLITE_OK ? Status{} : fail(map_db_error(rc));
}

// A private in-memory database.
Result<Connection> open_memory_database() {
    return Connection::open("staging", kLibraryOpenFlags | SQLITE_OPEN_MEMORY);
}

Result<Connection> open_staging() {
    FC_TRY(auto staging, open_memory_database());
    FC_TRY_VOID(distrust_schema(staging));
    return staging;
}

// A backup must be a regular file (links followed): opening a pipe waits for a writer, and a
// device is no backup. Anything else, or nothing, at the path fails as an unreadable file does,
// without being opened.
Status check_backup_file(const platform::FileSystem& files, const std::string& path) {
    const auto metadata = files.metadata(path, platform::LinkMode::follow);
    if (!metadata || !metadata->is_regular) {
        return fail(database_error());
    }
    return {};
}

Result<Connection> open_backup_file(const std::string& path) {
    FC_TRY(auto backup, Connection::open(path, SQLITE_OPEN_READONLY));
    FC_TRY_VOID(distrust_schema(backup));
    const int rc = sqlite3_busy_timeout(backup.raw(), kBackupBusyTimeoutMs);
    if (rc != SQLITE_OK) {
        return fail(map_db_error(rc));
    }
    return backup;
}

// Versions 1 to 11; 0 (an empty file), newer and negative versions are refused.
Status check_backup_version(Connection& backup) {
    FC_TRY(const auto row, first_row(backup, "PRAGMA user_version"));
    if (!row) {
        return fail(database_error());
    }
    FC_TRY(const int64_t version, row->get_int64(0));
    if (version < 1 || version > static_cast<int64_t>(kSchemaVersion)) {
        return fail(unsupported_backup_version());
    }
    return {};
}

// Whether SQLite's integrity check of the backup says exactly "ok".
Result<bool> passes_integrity_check(Connection& backup) {
    FC_TRY(const auto verdict, first_row(backup, "PRAGMA integrity_check"));
    if (!verdict || verdict->is_null(0)) {
        return false;
    }
    FC_TRY(const auto text, verdict->get_text(0));
    return std::string_view(text) == "ok";
}

Status check_backup_integrity(Connection& backup) {
    FC_TRY(const bool intact, passes_integrity_check(backup));
    FC_TRY(const auto dangling, first_row(backup, "PRAGMA foreign_key_check"));
    if (!intact || dangling) {
        return fail(failed_integrity_check());
    }
    return {};
}

// The checked backup copied into the staging database, from one read snapshot of the backup,
// which is closed again on return.
Status load_backup(const std::string& backup_path, Connection& staging) {
    FC_TRY(auto backup, open_backup_file(backup_path));
    FC_TRY(const auto read, Transaction::begin(backup, Transaction::Kind::Deferred));
    FC_TRY_VOID(check_backup_version(backup));
    FC_TRY_VOID(check_backup_integrity(backup));
    return copy_database(backup, staging);
}

// The tables and columns of version 11 that a restore relies on; a missing one fails to compile.
Status check_required_tables(Connection& staging) {
    for (const auto table : kRequiredTables) {
        FC_TRY(const auto statement,
               staging.prepare("SELECT * FROM " + std::string(table) + " LIMIT 0"));
    }
    for (const auto columns : kRequiredColumns) {
        FC_TRY(const auto statement, staging.prepare(columns));
    }
    return {};
}

// The migrated backup must hold exactly what migrating a new library makes, each object as
// migrate defines it: anything else (a trigger, a view, another table or index, a table of
// another kind, an object redefined under a library name) fails the integrity check, and a
// missing object is a database failure, as a missing table is.
Status check_schema_objects(Connection& staging) {
    FC_TRY(const auto difference, compare_with_library_schema(staging));
    if (difference.unexpected) {
        return fail(failed_integrity_check());
    }
    if (difference.missing) {
        return fail(database_error());
    }
    return {};
}

Status check_activity_origins(Connection& staging) {
    FC_TRY(const auto row, first_row(staging, kActivitiesWithoutOriginSql));
    if (!row) {
        return fail(database_error());
    }
    FC_TRY(const bool missing, row->get_bool(0));
    if (missing) {
        return fail(missing_activity_origins());
    }
    return {};
}

// The backup at `backup_path`, checked, copied into a new staging database and migrated there;
// it holds the library's tables and columns, exactly the objects migrate makes, and an origin
// for every activity of a file. The backup file is only read.
Result<Connection> stage_backup(const platform::FileSystem& files, const std::string& backup_path) {
    FC_TRY_VOID(check_backup_file(files, backup_path));
    FC_TRY(auto staging, open_staging());
    FC_TRY_VOID(load_backup(backup_path, staging));
    FC_TRY_VOID(migrate(staging));
    FC_TRY_VOID(check_required_tables(staging));
    FC_TRY_VOID(check_schema_objects(staging));
    FC_TRY_VOID(check_activity_origins(staging));
    return staging;
}

// Sets one counter of the staging copy; the row must be there.
Status set_counter(Connection& staging, std::string_view key, uint32_t value) {
    FC_TRY(const uint32_t changed,
           run_counted(staging, "UPDATE settings SET value=?1 WHERE key=?2", value, key));
    if (changed != 1) {
        return fail(database_error());
    }
    return {};
}

// The live counters, read on the live connection inside its read transaction.
struct Counters {
    uint32_t permission_version = 0;
    uint32_t revision = 0;
};

Result<Counters> read_counters(Connection& live) {
    Counters counters;
    FC_TRY(counters.permission_version, read_setting(live, "permission_version"));
    FC_TRY(counters.revision, read_setting(live, "revision"));
    return counters;
}

// The staged library as it will replace the live one: nothing granted, no saved operations,
// both counters one above the live ones (so every open view and cursor is stale) and its search
// index rebuilt. One transaction of the staging copy.
Status prepare_restored_library(Connection& staging, const Counters& live) {
    FC_TRY(auto transaction, Transaction::begin(staging, Transaction::Kind::Immediate));
    FC_TRY_VOID(staging.exec(kResetAuthorizationsSql));
    FC_TRY_VOID(set_counter(staging, "permission_version", live.permission_version + 1U));
    FC_TRY_VOID(set_counter(staging, "revision", live.revision + 1U));
    FC_TRY_VOID(rebuild_search_index(staging));
    return transaction.commit();
}

// "pre-restore-{uuid}.sqlite3" beside the database: the live library as it is now.
Status write_pre_restore_copy(const Store& store, Connection& live) {
    const std::string name = "pre-restore-" + store.platform().ids.new_uuid() + ".sqlite3";
    const std::string path = (std::filesystem::path(database_directory(store)) / name).string();
    return write_database_copy(store.platform().files, live, path);
}

}  // namespace

Status create_backup(Store& store, const std::string& destination) {
    const platform::Services& platform = store.platform();
    if (something_at(platform.files, destination)) {
        return fail(destination_exists());
    }
    FC_TRY(const auto hold, hold_exclusive(store));
    FC_TRY(auto live, store.connections.lease(ConnectionUse::write));
    FC_TRY(const auto read, Transaction::begin(*live, Transaction::Kind::Deferred));
    FC_TRY(const uint32_t revision, read_setting(*live, "revision"));  // starts the snapshot
    (void)revision;
    const std::string partial = destination + "." + platform.ids.new_uuid() + ".partial";
    FC_TRY_VOID(write_partial_copy(platform.files, *live, partial, kLibraryOpenFlags));
    if (something_at(platform.files, destination)) {  // made meanwhile by someone else
        remove_partial_copy(platform.files, partial);
        return fail(destination_exists());
    }
    return publish_copy(platform.files, partial, destination);
}

Status restore_backup(Store& store, const std::string& backup_path) {
    // Nothing of the backup is read under the store lock: opening a picked file can wait on the
    // file system, and the whole library would wait with it.
    FC_TRY(auto staging, stage_backup(store.platform().files, backup_path));
    FC_TRY(const auto hold, hold_exclusive(store));
    {
        FC_TRY(auto live, store.connections.lease(ConnectionUse::write));
        FC_TRY(const auto read, Transaction::begin(*live, Transaction::Kind::Deferred));
        FC_TRY(const Counters counters, read_counters(*live));
        FC_TRY_VOID(prepare_restored_library(staging, counters));
        FC_TRY_VOID(write_pre_restore_copy(store, *live));
    }
    // A connection of the copy's own: the copy leaves it without a busy timeout.
    FC_TRY(auto live, store.connections.lease(ConnectionUse::own));
    FC_TRY_VOID(copy_database(staging, *live));
    store.restore_count.fetch_add(1);
    return {};
}

}  // namespace ferncrest::core
