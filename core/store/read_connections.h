// Idle library connections kept for reads. A read borrows one (or opens a new one) and gives it
// back when done, so that its page cache, its prepared statements and its open file outlive one
// operation instead of being made again by the next.
#pragma once

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "base/owned_lock.h"
#include "core/store/database.h"

namespace ferncrest::core {

class ReadConnections {
  public:
    static constexpr size_t kCapacity = 4;

    // An idle connection, or none (none idle, or the lock poisoned).
    std::optional<Connection> take();
    // Keeps `connection` for the next read when it is idle once its statements are reset and
    // any transaction is rolled back, and fewer than kCapacity are kept; closes it otherwise.
    void give_back(Connection connection);
    // Closes every idle connection.
    void clear();

  private:
    base::OwnedMutex<std::vector<Connection>> idle_;
};

// A connection borrowed for one read, given back when it goes.
class ReadConnection {
  public:
    ReadConnection(ReadConnections& home, Connection connection)
        : home_(&home), connection_(std::move(connection)) {}
    ReadConnection(ReadConnection&& other) noexcept
        : home_(std::exchange(other.home_, nullptr)), connection_(std::move(other.connection_)) {}
    ReadConnection& operator=(ReadConnection&&) = delete;
    ReadConnection(const ReadConnection&) = delete;
    ReadConnection& operator=(const ReadConnection&) = delete;
    ~ReadConnection() {
        if (home_ != nullptr)
            home_->give_back(std::move(connection_));
    }

    Connection& operator*() { return connection_; }
    Connection* operator->() { return &connection_; }

  private:
    ReadConnections* home_;
    Connection connection_;
};

}  // namespace ferncrest::core
