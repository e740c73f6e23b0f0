// Short forms for the single statements of the continuity operations, on the caller's connection.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/store/database.h"

namespace ferncrest::core {

// Runs `sql` (cached) with `args` bound from parameter 1; gives the number of rows it changed.
template <class... Args>
Result<int64_t> run_change(Connection& connection, std::string_view sql, const Args&... args) {
    FC_TRY(const auto statement, connection.cached(sql));
    FC_TRY_VOID(statement->bind_all(args...));
    FC_TRY_VOID(statement->run());
    return static_cast<int64_t>(sqlite3_changes64(connection.raw()));
}

// The first column of the one row of `sql` (a SELECT EXISTS or the like) as a bool.
template <class... Args>
Result<bool> query_bool(Connection& connection, std::string_view sql, const Args&... args) {
    FC_TRY(const auto row, first_row(connection, sql, args...));
    if (!row) {
        return fail(database_error());
    }
    return row->get_bool(0);
}

}  // namespace ferncrest::core
