// The Store handle, its locks and counters, and how an operation reaches the database.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/poison_lock.h"
#include "core/catalog/calendar_cache.h"
#include "core/records/catalog.h"
#include "core/store/database.h"
#include "core/store/errors.h"
#include "core/store/read_connections.h"
#include "platform/services.h"

namespace ferncrest::core {

// The library handle made once at start-up and shared by every core operation. A change opens
// its own connection with open_connection; a read borrows one of the idle connections it keeps
// (with_read_connection). Every operation reaches the operating system (files, clock, new ids)
// only through platform().
struct Store {
    // `platform` must outlive the Store: the application passes the system's services, tests
    // fakes.
    Store(std::string path, std::string session, const platform::Services& platform)
        : database_path(std::move(path)), session_id(std::move(session)), platform_(platform) {}
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    const platform::Services& platform() const { return platform_; }

    const std::string database_path;
    const std::string session_id;  // new UUID at every start
    std::atomic<uint64_t> restore_count{0};
    CalendarCache calendar_cache;
    ReadConnections read_connections;
    base::PoisonableSharedMutex store_lock;  // shared for reads, exclusive for most changes
    base::PoisonableMutex scan_writer;       // always taken before store_lock

  private:
    const platform::Services& platform_;
};

using ReadLock = base::SharedGuard;
using WriteLock = base::PoisonableSharedMutex::Exclusive;

// The store lock, shared or exclusive; a poisoned lock gives internal_error "状态锁不可用".
Result<ReadLock> read_lock(Store& store);
Result<WriteLock> write_lock(Store& store);

// What a batch of the scan writer holds: the scan-writer mutex and the store lock shared. The
// members are released in reverse order: the store lock first, then the mutex.
struct ScanWriteLock {
    base::PoisonableMutex::Exclusive scan_writer;
    ReadLock store_lock;
};

// Takes the scan-writer mutex and then the store lock shared: the one place that encodes this
// lock order. A poisoned mutex gives internal_error "扫描写入锁不可用", a poisoned store lock
// internal_error "状态锁不可用" (the mutex is released again).
Result<ScanWriteLock> lock_for_scan_write(Store& store);

// The folder that holds the database file.
std::string database_directory(const Store& store);

// The open flags of a library connection: read-write, create, no mutex, extended result codes.
inline constexpr int kLibraryOpenFlags =
    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;

// A new connection to the library database, opened with kLibraryOpenFlags, the path never read
// as a URI; busy timeout 1,500 ms; foreign keys on, WAL journal, synchronous FULL.
Result<Connection> open_connection(const Store& store);
Result<Connection> open_connection(const std::string& database_path);
// One of the store's idle connections, or a new one; given back when the borrower is done.
Result<ReadConnection> borrow_read_connection(Store& store);

// Runs `read(connection)` under the shared store lock on a borrowed connection in autocommit
// mode, for a read of one statement. `read` returns a Result.
template <class Read>
auto with_read_connection(Store& store, Read&& read)
    -> decltype(read(std::declval<Connection&>())) {
    FC_TRY(const auto lock, read_lock(store));
    FC_TRY(auto connection, borrow_read_connection(store));
    return read(*connection);
}

// Runs `read(connection)` on a consistent snapshot: the shared store lock, a borrowed connection
// and one "BEGIN DEFERRED" transaction that ends with "ROLLBACK". `read` returns a Result.
template <class Read>
auto with_read_snapshot(Store& store, Read&& read) -> decltype(read(std::declval<Connection&>())) {
    return with_read_connection(
        store, [&](Connection& connection) -> decltype(read(std::declval<Connection&>())) {
            FC_TRY(const auto transaction,
                   Transaction::begin(connection, Transaction::Kind::Deferred));
            return read(connection);
        });
}

// A counter of the settings table as an unsigned 32-bit value.
Result<uint32_t> read_setting(Connection& connection, std::string_view key);
// Raises revision, and permission_version too when an authorisation changed, inside the
// caller's write transaction.
Status bump_revision(Connection& connection, bool authorization_changed);
Result<uint32_t> read_revision(Store& store);
Result<CatalogState> read_catalog_state(Store& store);
// The counters read on a connection that is already inside a read transaction.
Result<CatalogState> read_catalog_state(const Store& store, Connection& connection);

}  // namespace ferncrest::core
