#include "core/store/store.h"

#include <filesystem>

#include "base/utf8.h"

namespace ferncrest::core {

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

std::string database_directory(const Store& store) {
    return std::filesystem::path(store.database_path).parent_path().string();
}

Result<Connection> open_connection(const Store& store) {
    return open_connection(store.database_path);
}

Result<Connection> open_connection(const std::string& database_path) {
    if (!base::is_valid_utf8(database_path))
        return fail(database_error());
    constexpr int kFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI |
                           SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
    auto connection = Connection::open(database_path, kFlags);
    if (!connection)
        return connection;
    const int rc = sqlite3_busy_timeout(connection->raw(), 1500);
    if (rc != SQLITE_OK)
        return fail(map_db_error(rc));
    auto pragmas = connection->exec(
        "PRAGMA foreign_keys=ON; PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;");
    if (!pragmas)
        return fail(std::move(pragmas).error());
    return connection;
}

Result<uint32_t> read_setting(Connection& connection, std::string_view key) {
    auto row = first_row(connection, "SELECT value FROM settings WHERE key=?", key);
    if (!row) {
        return fail(std::move(row).error());
    }
    if (!*row) {
        return fail(database_error());
    }
    return (*row)->get_u32(0);
}

Status bump_revision(Connection& connection, bool authorization_changed) {
    auto statement = connection.cached(
        "UPDATE settings SET value=value+1 WHERE key='revision' OR (?1 AND "
        "key='permission_version')");
    if (!statement)
        return fail(std::move(statement).error());
    if (auto bound = (*statement)->bind(1, authorization_changed); !bound)
        return bound;
    return (*statement)->run();
}

Result<uint32_t> read_revision(Store& store) {
    return with_read_connection(
        store, [](Connection& connection) { return read_setting(connection, "revision"); });
}

Result<CatalogState> read_catalog_state(const Store& store, Connection& connection) {
    auto permission_version = read_setting(connection, "permission_version");
    if (!permission_version)
        return fail(std::move(permission_version).error());
    auto revision = read_setting(connection, "revision");
    if (!revision)
        return fail(std::move(revision).error());
    return CatalogState{store.session_id, *permission_version, *revision};
}

Result<CatalogState> read_catalog_state(Store& store) {
    return with_read_snapshot(
        store, [&](Connection& connection) { return read_catalog_state(store, connection); });
}

}  // namespace ferncrest::core
