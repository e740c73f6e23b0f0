/*
 * Keeps idle connections as a stack under one lock, so the one given back last is borrowed next.
 */
#include "core/store/read_connections.h"

namespace ferncrest::core {

std::optional<Connection> ReadConnections::take() {
    auto idle = idle_.lock();
    if (!idle || (*idle)->empty())
        return std::nullopt;
    Connection connection = std::move((*idle)->back());
    (*idle)->pop_back();
    return connection;
}

void ReadConnections::give_back(Connection connection) {
    if (!connection.settle())
        return;
    auto idle = idle_.lock();
    if (idle && (*idle)->size() < kCapacity)
        (*idle)->push_back(std::move(connection));
}

void ReadConnections::clear() {
    // Declared outside the lock's scope, so the connections close after the lock is released.
    std::vector<Connection> closing;
    if (auto idle = idle_.lock())
        closing.swap(**idle);
}

}  // namespace ferncrest::core
