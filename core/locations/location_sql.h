// Small statement helpers shared by the location operations. Each runs on the caller's
// connection, inside whatever transaction the caller holds.
#pragma once

#include <sqlite3.h>

#include <string_view>

#include "core/store/database.h"
#include "core/store/errors.h"

namespace ferncrest::core {

// The boolean first column of the first row of `sql` with `args`; no row is a database_error.
template <class... Args>
Result<bool> query_bool(Connection& connection, std::string_view sql, const Args&... args) {
    FC_TRY(auto statement, connection.prepare(sql));
    FC_TRY(const auto row, first_row(std::move(statement), args...));
    if (!row) {
        return fail(database_error());
    }
    return row->get_bool(0);
}

// Runs the change `sql` with `args` and returns the number of rows it changed.
template <class... Args>
Result<int64_t> run_changes(Connection& connection, std::string_view sql, const Args&... args) {
    FC_TRY(const auto statement, connection.prepare(sql));
    FC_TRY_VOID(statement->bind_all(args...));
    FC_TRY_VOID(statement->run());
    return static_cast<int64_t>(sqlite3_changes64(connection.raw()));
}

}  // namespace ferncrest::core
