/*
 * Opens library connections and reuses idle ones. A lease passes the gate, then takes an idle
 * connection of its use or opens a new one; give_back keeps a returned connection if it settles
 * and there is room. Connections for own use are opened afresh and not kept.
 */
#include "core/store/connections.h"

#include "base/utf8.h"

namespace ferncrest::core {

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

Result<LeasedConnection> Connections::lease(ConnectionUse use) {
    // Entered before any idle list is locked, so a thread waiting in line blocks no other lease.
    // If opening fails, the pass is destroyed on return and its slot is freed.
    GatePass pass = gate_.enter(use == ConnectionUse::read);
    std::optional<Connection> connection;
    if (use == ConnectionUse::read) {
        if (auto idle = idle_reads_.lock(); idle && !(*idle)->empty()) {
            connection.emplace(std::move((*idle)->back()));
            (*idle)->pop_back();
        }
    } else if (use == ConnectionUse::write) {
        if (auto idle = idle_write_.lock(); idle && **idle) {
            connection.emplace(std::move(***idle));
            (*idle)->reset();
        }
    }
    if (!connection) {
        FC_TRY(auto opened, open_connection(database_path_));
        connection.emplace(std::move(opened));
    }
    return LeasedConnection(*this, use, std::move(*connection), std::move(pass));
}

void Connections::give_back(ConnectionUse use, Connection connection) {
    if (use == ConnectionUse::own || !connection.settle())
        return;
    if (use == ConnectionUse::read) {
        auto idle = idle_reads_.lock();
        if (idle && (*idle)->size() < kReadCapacity)
            (*idle)->push_back(std::move(connection));
        return;
    }
    // One idle write connection is kept; a second one given back meanwhile is dropped.
    if (auto idle = idle_write_.lock(); idle && !**idle)
        (*idle)->emplace(std::move(connection));
}

// Leased connections are not touched and may become idle again afterwards.
void Connections::close_idle() {
    std::vector<Connection> reads;
    std::optional<Connection> write;
    if (auto idle = idle_reads_.lock())
        reads.swap(**idle);
    if (auto idle = idle_write_.lock())
        write.swap(**idle);
}  // closed here, outside the locks

size_t Connections::idle_reads() {
    auto idle = idle_reads_.lock();
    return idle ? (*idle)->size() : 0;
}

}  // namespace ferncrest::core
