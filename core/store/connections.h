// Every connection the core opens to the library database is obtained here, through
// Connections::lease: a read borrows one of a few idle connections kept between operations, a
// change made under the exclusive store lock takes the one kept write connection, and a scan
// leases a connection of its own for its whole run, across its batches. So the page cache, the
// parsed schema and the prepared statements of a connection outlive one operation, while no
// statement, transaction or snapshot does: a connection is kept only once it is settled.
//
// How many connections are open at once is bounded. Reads pass a gate (core/store/
// connection_gate.h) of about as many slots as there are processors: a read that finds every slot
// taken waits in line, first come first served, for one, instead of opening a connection of its
// own; so a burst of commands holds a handful of connections, not one per thread of the blocking
// pool. The other uses are bounded by what takes them: the write connection is leased only under
// the exclusive store lock (one holder at a time), and own connections by the scans (one per
// running scan) and by a restore (under the exclusive store lock).
//
// Why no wait at the gate deadlocks:
// 1. A thread that holds a leased connection of any use passes the gate at once for every further
//    lease: a lease taken under another (a read inside a change or a scan, nested reads) never
//    waits. The write and own connections take no slot, so their holders may wait for locks (a
//    scan keeps its own connection across its batches).
// 2. A thread that holds a read slot waits for no store lock, no scan writer and no other thread
//    while it holds it: a read takes its locks first and leases afterwards (ReadSession, the search
//    frame), and a read that runs without the lock takes none during its lease. So a slot holder
//    waits only for SQLite, whose waits end by the busy timeout, and leaves its slot in bounded
//    time.
// 3. So every slot is handed on, in the order the threads came, whatever locks the waiting
//    threads hold: a reader waiting for a slot under the shared lock delays a writer until the
//    readers ahead of it are done, but never blocks a slot holder.
// The rule to keep: every lock before a read connection, none while one is held.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/owned_lock.h"
#include "core/store/connection_gate.h"
#include "core/store/database.h"
#include "core/store/errors.h"

namespace ferncrest::core {

// What an operation leases a connection for.
enum class ConnectionUse {
    read,   // one read, counted by the gate; kept idle afterwards (a few at most)
    write,  // a change under the exclusive store lock; the one kept write connection
    own,    // the operation's own, closed when it ends: a scan's run, a restore's copy
};

// The open flags of a library connection: read-write, create, no mutex, extended result codes.
inline constexpr int kLibraryOpenFlags =
    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;

// A new connection to the library database at `database_path`: read-write, created when missing,
// no mutex, extended result codes, the path never read as a URI; busy timeout 1,500 ms; foreign
// keys on, WAL journal, synchronous FULL.
Result<Connection> open_connection(const std::string& database_path);

class LeasedConnection;

class Connections {
  public:
    static constexpr size_t kReadCapacity = 4;

    // `read_slots`: how many read connections may be leased at once (at least one).
    explicit Connections(std::string database_path, size_t read_slots = default_connection_slots())
        : database_path_(std::move(database_path)), gate_(read_slots) {}
    Connections(const Connections&) = delete;
    Connections& operator=(const Connections&) = delete;

    // A settled connection for `use`: one kept idle for it, or a new one. A read waits for a
    // slot of the gate first unless the calling thread holds a leased connection already. The
    // connection comes back, and the slot is handed on, when the lease ends.
    Result<LeasedConnection> lease(ConnectionUse use);

    // Closes every idle connection.
    void close_idle();

    // How many connections are kept idle for reads.
    size_t idle_reads();

    ConnectionGate& gate() { return gate_; }

  private:
    friend class LeasedConnection;
    // Keeps `connection` for the next lease of `use` when it settles and there is room; closes it
    // otherwise.
    void give_back(ConnectionUse use, Connection connection);

    const std::string database_path_;
    base::OwnedMutex<std::vector<Connection>> idle_reads_;
    base::OwnedMutex<std::optional<Connection>> idle_write_;
    ConnectionGate gate_;
};

// A connection leased for one operation (or one scan), given back when it goes.
class LeasedConnection {
  public:
    LeasedConnection(Connections& home, ConnectionUse use, Connection connection, GatePass pass)
        : home_(&home), use_(use), connection_(std::move(connection)), pass_(std::move(pass)) {}
    LeasedConnection(LeasedConnection&& other) noexcept
        : home_(std::exchange(other.home_, nullptr)),
          use_(other.use_),
          connection_(std::move(other.connection_)),
          pass_(std::move(other.pass_)) {}
    LeasedConnection& operator=(LeasedConnection&&) = delete;
    LeasedConnection(const LeasedConnection&) = delete;
    LeasedConnection& operator=(const LeasedConnection&) = delete;
    // The connection is given back before the pass goes, so the next reader in line finds it
    // idle.
    ~LeasedConnection() {
        if (home_ != nullptr)
            home_->give_back(use_, std::move(connection_));
    }

    Connection& operator*() { return connection_; }
    Connection* operator->() { return &connection_; }

  private:
    Connections* home_;
    ConnectionUse use_;
    Connection connection_;
    GatePass pass_;  // declared last: left after the connection was given back
};

}  // namespace ferncrest::core
