// Small helpers for tests that set up and read rows directly.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/store/database.h"

namespace ferncrest::testing {

// Runs one statement with bound arguments; fails the test on an error.
template <class... Args>
void run_sql(core::Connection& connection, std::string_view sql, const Args&... args) {
    auto statement = connection.prepare(sql);
    ASSERT_TRUE(statement) << sql;
    ASSERT_TRUE((*statement)->bind_all(args...)) << sql;
    ASSERT_TRUE((*statement)->run()) << sql;
}

// The first column of the first row as an integer (-1 when there is no row).
inline int64_t query_int(core::Connection& connection, std::string_view sql) {
    auto statement = connection.prepare(sql);
    EXPECT_TRUE(statement) << sql;
    if (!statement)
        return -1;
    auto row = (*statement)->step();
    EXPECT_TRUE(row) << sql;
    if (!row || !*row)
        return -1;
    return (*statement)->get_int64(0).value();
}

// The first column of the first row as text ("" when there is no row, "NULL" for NULL).
inline std::string query_text(core::Connection& connection, std::string_view sql) {
    auto statement = connection.prepare(sql);
    EXPECT_TRUE(statement) << sql;
    if (!statement)
        return "";
    auto row = (*statement)->step();
    EXPECT_TRUE(row) << sql;
    if (!row || !*row)
        return "";
    if ((*statement)->is_null(0))
        return "NULL";
    return (*statement)->get_text(0).value();
}

}  // namespace ferncrest::testing
