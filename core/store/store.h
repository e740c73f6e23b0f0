// The Store handle: what every core operation shares. It holds the locks (taken only through the
// holds and sessions of core/library), the connections the store keeps, the journal of recent
// local changes, and the state that layers above keep for the Store's life.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>

#include "base/poison_lock.h"
#include "core/records/catalog.h"
#include "core/store/change_journal.h"
#include "core/store/connections.h"
#include "core/store/database.h"
#include "core/store/errors.h"
#include "platform/services.h"

namespace ferncrest::core {

// The store lock (a reader-writer lock) and the scan-writer mutex, always taken in the order
// scan writer, then store lock. Only the holds of core/library (library/holds.h) take them,
// which fix the modes and that order.
class StoreLocks {
  public:
    // As an abnormal end of a holder does (tests use them).
    void poison_store_lock() { store_lock_.poison(); }
    void poison_scan_writer() { scan_writer_.poison(); }
    bool store_lock_poisoned() const { return store_lock_.is_poisoned(); }
    bool scan_writer_poisoned() const { return scan_writer_.is_poisoned(); }

  private:
    friend class LockAccess;
    base::PoisonableSharedMutex store_lock_;  // shared for reads, exclusive for most changes
    base::PoisonableMutex scan_writer_;       // always taken before store_lock_
};

// State that a layer above keeps for the life of one Store (the catalog's month cache): one
// value per type, made on first use.
class StoreAttachments {
  public:
    template <class T>
    T& get() {
        const std::lock_guard lock(mutex_);  // held alone, for the look-up only
        auto& slot = values_[std::type_index(typeid(T))];
        if (!slot)
            slot = std::make_shared<T>();
        return *static_cast<T*>(slot.get());
    }

  private:
    std::mutex mutex_;
    std::map<std::type_index, std::shared_ptr<void>> values_;
};

// The library handle made once at start-up and shared by every core operation. Every operation
// reaches the operating system (files, clock, new ids) only through platform(), and the
// database only through a connection leased from `connections`.
struct Store {
    // `platform` must outlive the Store: the application passes the system's services, tests
    // fakes. `read_slots`: how many read connections may be leased at once.
    Store(std::string path, std::string session, const platform::Services& platform,
          size_t read_slots = default_connection_slots())
        : database_path(std::move(path)),
          session_id(std::move(session)),
          connections(database_path, read_slots),
          platform_(platform) {}
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    const platform::Services& platform() const { return platform_; }

    const std::string database_path;
    const std::string session_id;  // new UUID at every start
    std::atomic<uint64_t> restore_count{0};
    Connections connections;
    ChangeJournal change_journal;
    StoreLocks locks;
    StoreAttachments attachments;

  private:
    const platform::Services& platform_;
};

// The folder that holds the database file.
std::string database_directory(const Store& store);

// A counter of the settings table as an unsigned 32-bit value.
Result<uint32_t> read_setting(Connection& connection, std::string_view key);
// Raises revision, and permission_version too when an authorisation changed, inside the
// caller's write transaction.
Status bump_revision(Connection& connection, bool authorization_changed);
// The counters read on a connection that is already inside a read transaction.
Result<CatalogState> read_catalog_state(const Store& store, Connection& connection);

}  // namespace ferncrest::core
