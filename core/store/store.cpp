#include "core/store/store.h"

#include <filesystem>

#include "base/utf8.h"

namespace ferncrest::core {
namespace {

AppError scan_writer_unavailable() {
    return AppError::make("internal_error", "扫描写入锁不可用", "The scan writer is unavailable.");
}

}  // namespace

Result<ReadLock> read_lock(Store& store) {
    auto guard = store.store_lock.lock_shared();
    if (!guard)
        return fail(poisoned_lock_error());
    return std::move(*guard);
}

Result<WriteLock> write_lock(Store& store) {
    auto guard = store.store_lock.lock();
    if (!guard)
        return fail(poisoned_lock_error());
    return std::move(*guard);
}

Result<ScanWriteLock> lock_for_scan_write(Store& store) {
    auto scan_writer = store.scan_writer.lock();
    if (!scan_writer)
        return fail(scan_writer_unavailable());
    FC_TRY(auto store_lock, read_lock(store));
    return ScanWriteLock{std::move(*scan_writer), std::move(store_lock)};
}

std::string database_directory(const Store& store) {
    return std::filesystem::path(store.database_path).parent_path().string();
}

Result<Connection> open_connection(const Store& store) {
    return open_connection(store.database_path);
}

Result<Connection> open_connection(const std::string& database_path) {
    if (!base::is_valid_utf8(database_path))
        return fail(database_error());
    FC_TRY(auto connection, Connection::open(database_path, kLibraryOpenFlags));
    const int rc = sqlite3_busy_timeout(connection.raw(), 1500);
    if (rc != SQLITE_OK)
        return fail(map_db_error(rc));
    FC_TRY_VOID(connection.exec(
        "PRAGMA foreign_keys=ON; PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"));
    return connection;
}

Result<ReadConnection> borrow_read_connection(Store& store) {
    auto connection = store.read_connections.take();
    if (!connection) {
        FC_TRY(auto opened, open_connection(store));
        connection.emplace(std::move(opened));
    }
    return ReadConnection(store.read_connections, std::move(*connection));
}

Result<uint32_t> read_setting(Connection& connection, std::string_view key) {
    FC_TRY(const auto row, first_row(connection, "SELECT value FROM settings WHERE key=?", key));
    if (!row)
        return fail(database_error());
    return row->get_u32(0);
}

Status bump_revision(Connection& connection, bool authorization_changed) {
    return run_cached(connection,
                      "UPDATE settings SET value=value+1 WHERE key='revision' OR (?1 AND "
                      "key='permission_version')",
                      authorization_changed);
}

Result<uint32_t> read_revision(Store& store) {
    return with_read_connection(
        store, [](Connection& connection) { return read_setting(connection, "revision"); });
}

Result<CatalogState> read_catalog_state(const Store& store, Connection& connection) {
    FC_TRY(const uint32_t permission_version, read_setting(connection, "permission_version"));
    FC_TRY(const uint32_t revision, read_setting(connection, "revision"));
    return CatalogState{store.session_id, permission_version, revision};
}

Result<CatalogState> read_catalog_state(Store& store) {
    return with_read_snapshot(
        store, [&](Connection& connection) { return read_catalog_state(store, connection); });
}

}  // namespace ferncrest::core
