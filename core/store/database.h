// RAII wrappers over SQLite connections, prepared statements and transactions.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/store/errors.h"

namespace ferncrest::core {

// A prepared statement; finalized when the last owner lets go.
class Statement {
  public:
    explicit Statement(sqlite3_stmt* raw) : raw_(raw) {}
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement() { sqlite3_finalize(raw_); }

    sqlite3_stmt* raw() const { return raw_; }

    // Parameters are numbered from 1.
    Status bind(int index, std::nullopt_t);
    Status bind(int index, int64_t value);
    Status bind(int index, int value) { return bind(index, static_cast<int64_t>(value)); }
    Status bind(int index, uint32_t value) { return bind(index, static_cast<int64_t>(value)); }
    Status bind(int index, bool value) { return bind(index, static_cast<int64_t>(value ? 1 : 0)); }
    Status bind(int index, double value);
    Status bind(int index, std::string_view value);
    Status bind(int index, const std::string& value) {
        return bind(index, std::string_view(value));
    }
    Status bind(int index, const char* value) { return bind(index, std::string_view(value)); }
    Status bind_blob(int index, std::span<const uint8_t> value);
    Status bind(int index, const std::vector<uint8_t>& value) { return bind_blob(index, value); }
    template <class T>
    Status bind(int index, const std::optional<T>& value) {
        return value ? bind(index, *value) : bind(index, std::nullopt);
    }
    // Binds every argument in order, from parameter 1.
    template <class... Args>
    Status bind_all(const Args&... args) {
        int index = 0;
        Status status;
        ((status ? (status = bind(++index, args), 0) : 0), ...);
        return status;
    }

    // One step: true when a row is ready, false when the statement is done.
    Result<bool> step();
    // Steps to the end, ignoring rows.
    Status run();
    void reset();

    // Typed column reads; a value of another type or out of range is a database_error.
    bool is_null(int column) const;
    Result<int64_t> get_int64(int column) const;
    Result<uint32_t> get_u32(int column) const;
    Result<bool> get_bool(int column) const;
    Result<double> get_double(int column) const;
    Result<std::string> get_text(int column) const;
    Result<std::optional<std::string>> get_optional_text(int column) const;
    Result<std::optional<double>> get_optional_double(int column) const;
    Result<std::vector<uint8_t>> get_blob(int column) const;
    Result<std::optional<std::vector<uint8_t>>> get_optional_blob(int column) const;

  private:
    sqlite3_stmt* raw_;
};

// A statement taken from a connection's cache; reset and cleared when taken.
using StatementRef = std::shared_ptr<Statement>;

// SQLite's process-wide settings (memory statistics off), made once before SQLite's first use;
// Connection::open calls it.
void configure_sqlite();

// One open database connection with its cache of up to 16 prepared statements (least recently
// used dropped first). Closed when destroyed.
class Connection {
  public:
    static constexpr size_t kStatementCacheSize = 16;

    // Opens the database file at `path` with `flags`; the connection is closed again on failure.
    // `path` is always a file path: it is handed to SQLite as a "file:" URI with every special
    // character escaped, so no path ("file:…", "?", "#", "%") is ever read as URI syntax.
    static Result<Connection> open(const std::string& path, int flags);

    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    sqlite3* raw() const { return db_; }

    // Runs a script of one or more statements.
    Status exec(std::string_view sql);
    // A new statement, not cached (for statements run once).
    Result<StatementRef> prepare(std::string_view sql);
    // A statement from the cache, prepared on first use. While an earlier holder of the cached
    // statement still holds it (it may be stepping it), a new uncached statement is handed out
    // instead, so two holders never share one statement.
    Result<StatementRef> cached(std::string_view sql);
    // Keeps up to `capacity` statements in the cache from now on (kStatementCacheSize at first).
    void set_statement_cache_capacity(size_t capacity);
    // Whether the connection is outside any transaction.
    bool autocommit() const { return sqlite3_get_autocommit(db_) != 0; }
    // "ROLLBACK" when the connection is inside a transaction; failures are ignored.
    void rollback_if_open();
    // Resets every statement still stepping and rolls back any open transaction, so that the
    // connection holds no read snapshot or lock; whether it is idle afterwards.
    bool settle();

  private:
    explicit Connection(sqlite3* db) : db_(db) {}
    void close();

    sqlite3* db_ = nullptr;
    std::list<std::pair<std::string, StatementRef>> cache_;  // most recently used first
    size_t cache_capacity_ = kStatementCacheSize;
};

// The first row of a statement, or no row. The statement is reset when the FirstRow goes, so it
// holds no read snapshot open after its caller is done with it.
class FirstRow {
  public:
    explicit FirstRow(StatementRef statement, bool has_row)
        : statement_(std::move(statement)), has_row_(has_row) {}
    FirstRow(FirstRow&&) noexcept = default;
    FirstRow& operator=(FirstRow&&) = delete;
    FirstRow(const FirstRow&) = delete;
    FirstRow& operator=(const FirstRow&) = delete;
    ~FirstRow() {
        if (statement_) {
            statement_->reset();
        }
    }
    explicit operator bool() const { return has_row_; }
    const Statement* operator->() const { return statement_.get(); }
    const Statement& operator*() const { return *statement_; }

  private:
    StatementRef statement_;
    bool has_row_;
};

// Binds `args` to `statement` from parameter 1 and steps once.
template <class... Args>
Result<FirstRow> first_row(StatementRef statement, const Args&... args) {
    FC_TRY_VOID(statement->bind_all(args...));
    FC_TRY(const bool has_row, statement->step());
    return FirstRow(std::move(statement), has_row);
}

// The same with `sql` taken from the connection's cache.
template <class... Args>
Result<FirstRow> first_row(Connection& connection, std::string_view sql, const Args&... args) {
    FC_TRY(auto statement, connection.cached(sql));
    return first_row(std::move(statement), args...);
}

// Runs the statement `sql` from the connection's cache with `args` bound from parameter 1,
// ignoring any rows, and resets it.
template <class... Args>
Status run_cached(Connection& connection, std::string_view sql, const Args&... args) {
    FC_TRY(auto statement, connection.cached(sql));
    FC_TRY_VOID(statement->bind_all(args...));
    auto done = statement->run();
    statement->reset();
    return done;
}

// The same, giving the number of rows the statement changed.
template <class... Args>
Result<uint32_t> run_counted(Connection& connection, std::string_view sql, const Args&... args) {
    FC_TRY_VOID(run_cached(connection, sql, args...));
    return static_cast<uint32_t>(sqlite3_changes(connection.raw()));
}

// Steps `statement` to its end, calling `visit(statement)` (which returns a Status) on each row;
// the first failure of a step or of `visit` ends the walk.
template <class Visit>
Status for_each_row(Statement& statement, Visit&& visit) {
    for (;;) {
        FC_TRY(const bool has_row, statement.step());
        if (!has_row) {
            return {};
        }
        FC_TRY_VOID(visit(statement));
    }
}

// Every row of `statement`, each read by `read(statement)`, which returns a Result.
template <class Read>
auto collect_rows(Statement& statement, Read&& read)
    -> Result<std::vector<typename std::invoke_result_t<Read&, Statement&>::value_type>> {
    std::vector<typename std::invoke_result_t<Read&, Statement&>::value_type> rows;
    FC_TRY_VOID(for_each_row(statement, [&](Statement& s) -> Status {
        FC_TRY(auto value, read(s));
        rows.push_back(std::move(value));
        return {};
    }));
    return rows;
}

// The text first column of every row of `sql` (from the connection's cache) with `args` bound
// from parameter 1.
template <class... Args>
Result<std::vector<std::string>> query_texts(Connection& connection, std::string_view sql,
                                             const Args&... args) {
    FC_TRY(const auto statement, connection.cached(sql));
    FC_TRY_VOID(statement->bind_all(args...));
    auto texts = collect_rows(*statement, [](const Statement& row) { return row.get_text(0); });
    statement->reset();
    return texts;
}

// Reads column `column` of the current row into `out` with the typed read of its type.
template <class T>
Status read_column(const Statement& row, int column, T& out) {
    if constexpr (std::is_same_v<T, std::string>) {
        FC_TRY(out, row.get_text(column));
    } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
        FC_TRY(out, row.get_optional_text(column));
    } else if constexpr (std::is_same_v<T, bool>) {
        FC_TRY(out, row.get_bool(column));
    } else if constexpr (std::is_same_v<T, int64_t>) {
        FC_TRY(out, row.get_int64(column));
    } else if constexpr (std::is_same_v<T, uint32_t>) {
        FC_TRY(out, row.get_u32(column));
    } else if constexpr (std::is_same_v<T, double>) {
        FC_TRY(out, row.get_double(column));
    } else if constexpr (std::is_same_v<T, std::optional<double>>) {
        FC_TRY(out, row.get_optional_double(column));
    } else if constexpr (std::is_same_v<T, std::vector<uint8_t>>) {
        FC_TRY(out, row.get_blob(column));
    } else {
        static_assert(std::is_same_v<T, std::optional<std::vector<uint8_t>>>, "no read for T");
        FC_TRY(out, row.get_optional_blob(column));
    }
    return {};
}

// Reads columns 0, 1, … of the current row into `outs`, in order; the first failure (a
// database_error for a value of another type or out of range) is returned.
template <class... Outs>
Status read_columns(const Statement& row, Outs&... outs) {
    int column = 0;
    Status status;
    ((status ? (status = read_column(row, column++, outs), 0) : 0), ...);
    return status;
}

// A transaction on one connection: begun by `begin`, ended by `commit` or, when left without a
// commit, by "ROLLBACK" (only while the connection is still inside it).
class Transaction {
  public:
    enum class Kind { Deferred, Immediate };

    static Result<Transaction> begin(Connection& connection, Kind kind);
    Transaction(Transaction&& other) noexcept
        : connection_(std::exchange(other.connection_, nullptr)) {}
    Transaction& operator=(Transaction&&) = delete;
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction() { rollback(); }

    // "COMMIT"; on failure "ROLLBACK" is sent if still inside and the failure is returned.
    Status commit();
    // "ROLLBACK" if still inside; a read transaction always ends here.
    void rollback();

  private:
    explicit Transaction(Connection& connection) : connection_(&connection) {}
    Connection* connection_;
};

}  // namespace ferncrest::core
