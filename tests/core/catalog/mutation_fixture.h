// A small library for the mutation and backup tests: one legacy managed location with three
// files (one of them also granted), one granted file outside it, one file whose location was
// revoked, one web link and two workspaces, with every search document written. Helpers apply
// mutations under fresh operation ids, read the counters, and describe the search index and the
// whole database as text to compare.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/catalog/mutations.h"
#include "core/library/search_index.h"
#include "tests/core/fixtures/library_fixture.h"

namespace ferncrest::testing {

// Whether the statement stepped onto a row (a failed step counts as the end).
inline bool stepped_to_row(core::Statement& statement) {
    const auto row = statement.step();
    return row && *row;
}

// Every row of each of `tables`, in that order, rows in rowid order.
inline std::string tables_dump(core::Connection& connection,
                               const std::vector<std::string>& tables) {
    std::string dump;
    for (const auto& table : tables) {
        dump += "[" + table + "]\n";
        auto rows = connection.prepare("SELECT * FROM \"" + table + "\" ORDER BY rowid");
        if (!rows) {  // WITHOUT ROWID tables do not appear in a library
            rows = connection.prepare("SELECT * FROM \"" + table + "\"");
        }
        EXPECT_TRUE(rows) << table;
        if (!rows) {
            continue;
        }
        sqlite3_stmt* raw = (*rows)->raw();
        while (stepped_to_row(**rows)) {
            for (int column = 0; column < sqlite3_column_count(raw); ++column) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(raw, column));
                dump +=
                    sqlite3_column_type(raw, column) == SQLITE_NULL
                        ? std::string("NULL")
                        : std::string(text, static_cast<size_t>(sqlite3_column_bytes(raw, column)));
                dump += '\x1f';
            }
            dump += '\n';
        }
    }
    return dump;
}

// Every row of every table of the main database (virtual tables and the full-text tables' own
// storage included), table by table in name order.
inline std::string library_dump(core::Connection& connection) {
    std::vector<std::string> tables;
    auto names =
        connection.prepare("SELECT name FROM sqlite_schema WHERE type='table' ORDER BY name");
    EXPECT_TRUE(names);
    while (names && stepped_to_row(**names)) {
        tables.push_back((*names)->get_text(0).value());
    }
    return tables_dump(connection, tables);
}

// The search documents with their two full-text rows, by entity id, and the number of full-text
// rows (rows without a document would show there).
inline std::string search_snapshot(core::Connection& connection) {
    return query_text(connection,
                      "SELECT coalesce(group_concat(line,char(10)),'') FROM (SELECT "
                      "d.entity_id||'|'||d.kind||'|'||d.name||'|'||d.location||'|'||"
                      "coalesce(d.modified_at,'none')||'|'||coalesce(t.text,'no tri')||'|'||"
                      "coalesce(s.tokens,'no short')||'|'||coalesce(n.name,'no names') AS line "
                      "FROM search_documents d LEFT JOIN search_tri t ON t.rowid=d.rowid LEFT JOIN "
                      "search_short s ON s.rowid=d.rowid LEFT JOIN search_names n ON "
                      "n.rowid=d.rowid ORDER BY d.entity_id)") +
           "\ntri rows " +
           std::to_string(query_int(connection, "SELECT count(*) FROM search_tri")) +
           ", short rows " +
           std::to_string(query_int(connection, "SELECT count(*) FROM search_short")) +
           ", names rows " +
           std::to_string(query_int(connection, "SELECT count(*) FROM search_names"));
}

// What rebuild_search_index would write, read inside a transaction that is rolled back.
inline std::string rebuilt_search_snapshot(core::Connection& connection) {
    auto transaction =
        core::Transaction::begin(connection, core::Transaction::Kind::Immediate).value();
    EXPECT_TRUE(core::rebuild_search_index(connection));
    return search_snapshot(connection);
}

inline const core::AppError kMissingWorkspace =
    core::AppError::make("conflict", "工作区已不存在", "The workspace no longer exists.");

class MutationFixture : public LibraryFixture {
  protected:
    void SetUp() override {
        LibraryFixture::SetUp();
        add_root("root", stored_path({"lib"}));
        add_file("f1", "alpha.txt", stored_path({"lib", "alpha.txt"}), "win:1", 1000, "root");
        add_file("f2", "beta.txt", stored_path({"lib", "docs", "beta.txt"}), "win:2", 2000, "root");
        add_file("f3", "gamma.txt", stored_path({"lib", "gamma.txt"}), "win:3", 3000, "root");
        grant("f3");
        add_file("g1", "granted.txt", stored_path({"elsewhere", "granted.txt"}), "win:4", 4000);
        grant("g1");
        add_root("gone", stored_path({"gone"}), false);
        add_file("x1", "revoked.txt", stored_path({"gone", "revoked.txt"}), "win:5", 5000, "gone");
        add_web("w1", "Example");
        add_workspace("ws1", "First", 0, 10);
        add_workspace("ws2", "Second", 1, 20);
        link("ws1", "f1");
        ASSERT_TRUE(core::rebuild_search_index(db()));
    }

    std::string next_operation_id() {
        char text[37];
        std::snprintf(text, sizeof text, "aaaaaaaa-0000-4000-8000-%012llx",
                      static_cast<unsigned long long>(++operations_));
        return text;
    }
    core::Result<core::MutationResponse> apply(core::Mutation mutation) {
        return core::apply_mutation(*store_, {next_operation_id(), std::move(mutation)});
    }
    // The response of a mutation that must succeed.
    core::MutationResponse applied(core::Mutation mutation) {
        auto response = apply(std::move(mutation));
        EXPECT_TRUE(response) << (response
                                      ? ""
                                      : response.error().code + " " + response.error().message_en);
        return response ? *response : core::MutationResponse{};
    }
    int64_t revision() {
        return query_int(db(), "SELECT value FROM settings WHERE key='revision'");
    }
    int64_t permission_version() {
        return query_int(db(), "SELECT value FROM settings WHERE key='permission_version'");
    }
    int64_t count(const std::string& sql) { return query_int(db(), sql); }
    // The names in the library's folder that start with `prefix`.
    std::vector<std::string> files_named(const std::string& prefix) const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
            const std::string name = entry.path().filename().string();
            if (name.rfind(prefix, 0) == 0) {
                names.push_back(name);
            }
        }
        return names;
    }

    unsigned long long operations_ = 0;
};

}  // namespace ferncrest::testing
