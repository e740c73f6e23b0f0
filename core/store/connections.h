// Every connection the core opens to the library database is obtained here, through
// Connections::lease: a read borrows one of a few idle connections kept between operations, a
// change made under the exclusive store lock takes the one kept write connection, and a scan
// leases a connection of its own for its whole run, across its batches. So the page cache, the
// parsed schema and the prepared statements of a connection outlive one operation, while no
// statement, transaction or snapshot does: a connection is kept only once it is settled.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/owned_lock.h"
#include "core/store/database.h"
#include "core/store/errors.h"

namespace ferncrest::core {

// What an operation leases a connection for.
enum class ConnectionUse {
    read,   // one read under the shared store lock; kept idle afterwards (a few at most)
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

    explicit Connections(std::string database_path) : database_path_(std::move(database_path)) {}
    Connections(const Connections&) = delete;
    Connections& operator=(const Connections&) = delete;

    // A settled connection for `use`: one kept idle for it, or a new one. It comes back when the
    // lease ends.
    Result<LeasedConnection> lease(ConnectionUse use);

    // Closes every idle connection.
    void close_idle();

    // How many connections are kept idle for reads.
    size_t idle_reads();

  private:
    friend class LeasedConnection;
    // Keeps `connection` for the next lease of `use` when it settles and there is room; closes it
    // otherwise.
    void give_back(ConnectionUse use, Connection connection);

    const std::string database_path_;
    base::OwnedMutex<std::vector<Connection>> idle_reads_;
    base::OwnedMutex<std::optional<Connection>> idle_write_;
};

// A connection leased for one operation (or one scan), given back when it goes.
class LeasedConnection {
  public:
    LeasedConnection(Connections& home, ConnectionUse use, Connection connection)
        : home_(&home), use_(use), connection_(std::move(connection)) {}
    LeasedConnection(LeasedConnection&& other) noexcept
        : home_(std::exchange(other.home_, nullptr)),
          use_(other.use_),
          connection_(std::move(other.connection_)) {}
    LeasedConnection& operator=(LeasedConnection&&) = delete;
    LeasedConnection(const LeasedConnection&) = delete;
    LeasedConnection& operator=(const LeasedConnection&) = delete;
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
};

}  // namespace ferncrest::core
