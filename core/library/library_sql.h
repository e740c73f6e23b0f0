// Small statement helpers shared by the location and continuity operations. Each runs a cached
// statement on the caller's connection, inside whatever transaction the caller holds.
#pragma once

#include <sqlite3.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/database.h"
#include "core/store/errors.h"

namespace ferncrest::core {

// The boolean first column of the first row of `sql` with `args`; no row is a database_error.
template <class... Args>
Result<bool> query_bool(Connection& connection, std::string_view sql, const Args&... args) {
    FC_TRY(const auto row, first_row(connection, sql, args...));
    if (!row) {
        return fail(database_error());
    }
    return row->get_bool(0);
}

// The text first column of the first row of `sql` with `args`, or none when there is no row.
template <class... Args>
Result<std::optional<std::string>> query_text_or_none(Connection& connection, std::string_view sql,
                                                      const Args&... args) {
    FC_TRY(const auto row, first_row(connection, sql, args...));
    if (!row) {
        return std::optional<std::string>();
    }
    FC_TRY(auto text, row->get_text(0));
    return std::optional<std::string>(std::move(text));
}

// Runs the change `sql` with `args` and returns the number of rows it changed.
template <class... Args>
Result<int64_t> run_changes(Connection& connection, std::string_view sql, const Args&... args) {
    FC_TRY_VOID(run_cached(connection, sql, args...));
    return static_cast<int64_t>(sqlite3_changes64(connection.raw()));
}

// Whether the resource holds an active file grant; no resource holds none.
inline Result<bool> file_grant_active(Connection& connection,
                                      std::optional<std::string_view> resource_id) {
    return query_bool(connection,
                      "SELECT EXISTS(SELECT 1 FROM file_grants WHERE resource_id=? AND active=1)",
                      resource_id);
}

// Grants the file resource access, or makes its stored grant active again.
inline Status grant_file(Connection& connection, std::string_view resource_id) {
    return run_cached(connection,
                      "INSERT INTO file_grants VALUES(?1,1) ON CONFLICT(resource_id) DO UPDATE SET "
                      "active=1",
                      resource_id);
}

}  // namespace ferncrest::core
