// Sessions: how an operation reaches the library. A session owns a hold of the store lock, a
// connection leased from the Store and, for a change, the transaction; it releases them in the
// right order however the operation ends.
//
// Every change of a resource, a workspace, an activity or an authorisation commits through a
// WriteSession (or a scan's batch session), stating what it reached as a LibraryChange. The
// session itself brings the search documents of what was reached in line with their rows, raises
// the counters and notes the change for the timeline's month cache, so no writer keeps either up
// to date on its own.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/library/holds.h"
#include "core/library/search_index.h"
#include "core/store/connections.h"
#include "core/store/database.h"
#include "core/store/errors.h"
#include "core/store/store.h"

namespace ferncrest::core {

// What a committed change reached.
struct LibraryChange {
    // How far the change can have shown or hidden activities.
    enum class Reach {
        listed,      // only those of `resources`, and those about no resource
        everything,  // any activity (a change of a location's access): no read model is kept
    };

    // The resources the change wrote, deleted, linked, unlinked, granted or logged an activity
    // of; their search documents follow their rows (a resource gone loses its document).
    std::vector<std::string> resources;
    // The workspaces it created, renamed or deleted; their documents follow their rows too.
    std::vector<std::string> workspaces;
    // Identities that files among `resources` gave up.
    std::vector<std::string> released;
    // Whether an authorisation changed: permission_version rises with revision.
    bool authorization = false;
    Reach reach = Reach::listed;

    // A change of access that can reach any activity.
    static LibraryChange of_access() {
        LibraryChange change;
        change.authorization = true;
        change.reach = Reach::everything;
        return change;
    }
};

// The connection a session works on: leased for it from the Store, or lent to it by a longer run
// (a scan holds one connection across its batches), which gets it back settled: no statement
// stepping, no transaction open. Its address never changes while the session moves.
class SessionConnection {
  public:
    explicit SessionConnection(LeasedConnection lease);
    explicit SessionConnection(Connection& lent) : connection_(&lent) {}
    SessionConnection(SessionConnection&& other) noexcept
        : lease_(std::move(other.lease_)), connection_(std::exchange(other.connection_, nullptr)) {}
    SessionConnection& operator=(SessionConnection&&) = delete;
    SessionConnection(const SessionConnection&) = delete;
    SessionConnection& operator=(const SessionConnection&) = delete;
    ~SessionConnection();

    Connection& operator*() const { return *connection_; }

  private:
    std::unique_ptr<LeasedConnection> lease_;  // none for a lent connection
    Connection* connection_;
};

// A read under the shared store lock: in autocommit mode, or as one snapshot ("BEGIN
// DEFERRED", always ended by "ROLLBACK").
class ReadSession {
  public:
    // On a connection leased for reads.
    static Result<ReadSession> open(Store& store, PoisonMapping poisoned = default_poison_error);
    static Result<ReadSession> snapshot(Store& store,
                                        PoisonMapping poisoned = default_poison_error);
    // On a connection lent by a longer run, in autocommit mode.
    static Result<ReadSession> open_on(Store& store, Connection& lent,
                                       PoisonMapping poisoned = default_poison_error);

    Connection& connection() { return *connection_; }
    const SharedHold& hold() const { return hold_; }

  private:
    ReadSession(SharedHold hold, SessionConnection connection)
        : hold_(std::move(hold)), connection_(std::move(connection)) {}
    SharedHold hold_;
    SessionConnection connection_;  // settled (any snapshot rolled back) before the lock goes
};

// Runs `read(connection)` in a ReadSession in autocommit mode, for a read of one statement.
template <class Read>
auto with_read_connection(Store& store, Read&& read, PoisonMapping poisoned = default_poison_error)
    -> decltype(read(std::declval<Connection&>())) {
    FC_TRY(auto session, ReadSession::open(store, poisoned));
    return read(session.connection());
}

// Runs `read(connection)` on a consistent snapshot: one "BEGIN DEFERRED" transaction that ends
// with "ROLLBACK".
template <class Read>
auto with_read_snapshot(Store& store, Read&& read, PoisonMapping poisoned = default_poison_error)
    -> decltype(read(std::declval<Connection&>())) {
    FC_TRY(auto session, ReadSession::snapshot(store, poisoned));
    return read(session.connection());
}

// A change under the exclusive store lock, on the store's write connection.
class WriteSession {
  public:
    // The lock, the connection and one transaction begun as `kind`.
    static Result<WriteSession> begin(Store& store, Transaction::Kind kind,
                                      PoisonMapping poisoned = default_poison_error);
    // The lock and the connection in autocommit mode, for changes that keep no record of the
    // library's resources, workspaces, activities or authorisations.
    static Result<WriteSession> open(Store& store, PoisonMapping poisoned = default_poison_error);
    // The same two on a connection lent by a longer run (a scan's start and end).
    static Result<WriteSession> open_on(Store& store, Connection& lent,
                                        PoisonMapping poisoned = default_poison_error);

    // Begins the one transaction of a session opened without one.
    Status start_transaction(Transaction::Kind kind);

    Connection& connection() { return *connection_; }
    Store& store() { return *store_; }
    const platform::Services& platform() const { return store_->platform(); }
    const ExclusiveHold& hold() const { return hold_; }

    // Empties the search index and indexes every resource and workspace again, inside the
    // transaction.
    Status rebuild_search_index();

    // Commits `change`: the search documents of what it reached brought in line with their rows,
    // revision raised (and permission_version with an authorisation), and the change noted for
    // the month cache unless it reaches everything.
    Status commit(const LibraryChange& change);
    // Commits a transaction that changed nothing a user sees: no counter moves.
    Status commit_unchanged();

  private:
    WriteSession(Store& store, ExclusiveHold hold, SessionConnection connection)
        : store_(&store), hold_(std::move(hold)), connection_(std::move(connection)) {}

    Store* store_;
    ExclusiveHold hold_;
    SessionConnection connection_;
    std::optional<Transaction> transaction_;  // ends (rolled back unless committed) first
};

// One batch of a scan's writer: the scan-writer mutex and the store lock shared, in that order,
// on the scan's own connection, in one "BEGIN IMMEDIATE" transaction.
class ScanBatchSession {
  public:
    static Result<ScanBatchSession> begin(Store& store, Connection& scan_connection);

    Connection& connection() { return *connection_; }
    const ScanWriterHold& hold() const { return hold_; }

    // Commits the batch's files recorded from disk: the documents of `recorded` (each with the
    // values its resource row holds now) are brought in line first; when neither `changed` (the
    // files whose rows changed) nor any document changed, the transaction commits with no
    // counter moving; otherwise revision rises once and the change is noted with those
    // resources.
    Status commit_recorded_files(const std::vector<DocumentValues>& recorded,
                                 std::vector<std::string> changed);

  private:
    ScanBatchSession(Store& store, ScanWriterHold hold, SessionConnection connection)
        : store_(&store), hold_(std::move(hold)), connection_(std::move(connection)) {}

    Store* store_;
    ScanWriterHold hold_;
    SessionConnection connection_;
    std::optional<Transaction> transaction_;
};

// The connection a scan holds for its whole run, across its batches: a larger page cache and
// statement cache, and the write-ahead log checkpointed less often, so that a batch does not
// start from a cold cache nor pay a checkpoint at each commit.
Result<LeasedConnection> lease_scan_connection(Store& store);

// The counters raised by a committed change: search documents kept, revision raised and the
// change noted, on the transaction `transaction` of `connection` (inside the caller's hold of the
// store lock), which commits.
Status commit_library_change(Store& store, Connection& connection, Transaction& transaction,
                             const LibraryChange& change);

// The revision read through a ReadSession in autocommit mode; the counters on one snapshot.
Result<uint32_t> read_revision(Store& store);
Result<CatalogState> read_catalog_state(Store& store);

}  // namespace ferncrest::core
