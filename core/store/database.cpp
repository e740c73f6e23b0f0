#include "core/store/database.h"

#include <limits>

namespace ferncrest::core {

Status Statement::bind(int index, std::nullopt_t) {
    const int rc = sqlite3_bind_null(raw_, index);
    return rc == SQLITE_OK ? Status{} : fail(map_db_error(rc));
}

Status Statement::bind(int index, int64_t value) {
    const int rc = sqlite3_bind_int64(raw_, index, value);
    return rc == SQLITE_OK ? Status{} : fail(map_db_error(rc));
}

Status Statement::bind(int index, double value) {
    const int rc = sqlite3_bind_double(raw_, index, value);
    return rc == SQLITE_OK ? Status{} : fail(map_db_error(rc));
}

Status Statement::bind(int index, std::string_view value) {
    const int rc =
        sqlite3_bind_text64(raw_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    return rc == SQLITE_OK ? Status{} : fail(map_db_error(rc));
}

Status Statement::bind_blob(int index, std::span<const uint8_t> value) {
    const int rc = sqlite3_bind_blob64(raw_, index, value.data(), value.size(), SQLITE_TRANSIENT);
    return rc == SQLITE_OK ? Status{} : fail(map_db_error(rc));
}

Result<bool> Statement::step() {
    const int rc = sqlite3_step(raw_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    return fail(map_db_error(rc));
}

Status Statement::run() {
    return for_each_row(*this, [](Statement&) { return Status{}; });
}

void Statement::reset() {
    sqlite3_reset(raw_);
    sqlite3_clear_bindings(raw_);
}

bool Statement::is_null(int column) const {
    return sqlite3_column_type(raw_, column) == SQLITE_NULL;
}

Result<int64_t> Statement::get_int64(int column) const {
    if (sqlite3_column_type(raw_, column) != SQLITE_INTEGER)
        return fail(database_error());
    return static_cast<int64_t>(sqlite3_column_int64(raw_, column));
}

Result<uint32_t> Statement::get_u32(int column) const {
    auto value = get_int64(column);
    if (!value)
        return fail(std::move(value).error());
    if (*value < 0 || *value > std::numeric_limits<uint32_t>::max())
        return fail(database_error());
    return static_cast<uint32_t>(*value);
}

Result<bool> Statement::get_bool(int column) const {
    auto value = get_int64(column);
    if (!value)
        return fail(std::move(value).error());
    return *value != 0;
}

Result<double> Statement::get_double(int column) const {
    const int type = sqlite3_column_type(raw_, column);
    if (type != SQLITE_FLOAT && type != SQLITE_INTEGER)
        return fail(database_error());
    return sqlite3_column_double(raw_, column);
}

Result<std::string> Statement::get_text(int column) const {
    if (sqlite3_column_type(raw_, column) != SQLITE_TEXT)
        return fail(database_error());
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(raw_, column));
    return std::string(text, static_cast<size_t>(sqlite3_column_bytes(raw_, column)));
}

Result<std::optional<std::string>> Statement::get_optional_text(int column) const {
    if (is_null(column))
        return std::optional<std::string>();
    auto text = get_text(column);
    if (!text)
        return fail(std::move(text).error());
    return std::optional<std::string>(std::move(*text));
}

Result<std::optional<double>> Statement::get_optional_double(int column) const {
    if (is_null(column))
        return std::optional<double>();
    auto value = get_double(column);
    if (!value)
        return fail(std::move(value).error());
    return std::optional<double>(*value);
}

Result<std::vector<uint8_t>> Statement::get_blob(int column) const {
    const int type = sqlite3_column_type(raw_, column);
    if (type != SQLITE_BLOB && type != SQLITE_TEXT)
        return fail(database_error());
    const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(raw_, column));
    const auto size = static_cast<size_t>(sqlite3_column_bytes(raw_, column));
    return std::vector<uint8_t>(data, data + size);
}

Result<Connection> Connection::open(const std::string& path, int flags) {
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        const int code = db != nullptr ? sqlite3_extended_errcode(db) : rc;
        sqlite3_close_v2(db);
        return fail(map_db_error(code));
    }
    return Connection(db);
}

Connection::Connection(Connection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), cache_(std::move(other.cache_)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        close();
        db_ = std::exchange(other.db_, nullptr);
        cache_ = std::move(other.cache_);
    }
    return *this;
}

Connection::~Connection() {
    close();
}

void Connection::close() {
    cache_.clear();
    if (db_ != nullptr) {
        // close_v2 defers the close until statements still held elsewhere are finalized.
        sqlite3_close_v2(std::exchange(db_, nullptr));
    }
}

Status Connection::exec(std::string_view sql) {
    const std::string script(sql);
    const int rc = sqlite3_exec(db_, script.c_str(), nullptr, nullptr, nullptr);
    return rc == SQLITE_OK ? Status{} : fail(map_db_error(sqlite3_extended_errcode(db_)));
}

Result<StatementRef> Connection::prepare(std::string_view sql) {
    sqlite3_stmt* raw = nullptr;
    const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
    if (rc != SQLITE_OK || raw == nullptr) {
        sqlite3_finalize(raw);
        return fail(map_db_error(rc == SQLITE_OK ? SQLITE_ERROR : sqlite3_extended_errcode(db_)));
    }
    return std::make_shared<Statement>(raw);
}

Result<StatementRef> Connection::cached(std::string_view sql) {
    for (auto it = cache_.begin(); it != cache_.end(); ++it) {
        if (it->first == sql) {
            cache_.splice(cache_.begin(), cache_, it);
            it->second->reset();
            return it->second;
        }
    }
    auto statement = prepare(sql);
    if (!statement)
        return statement;
    cache_.emplace_front(std::string(sql), *statement);
    if (cache_.size() > kStatementCacheSize)
        cache_.pop_back();
    return statement;
}

void Connection::rollback_if_open() {
    if (db_ != nullptr && !autocommit()) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
}

Result<Transaction> Transaction::begin(Connection& connection, Kind kind) {
    auto status = connection.exec(kind == Kind::Immediate ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED");
    if (!status)
        return fail(std::move(status).error());
    return Transaction(connection);
}

Status Transaction::commit() {
    Connection* connection = std::exchange(connection_, nullptr);
    auto status = connection->exec("COMMIT");
    if (!status)
        connection->rollback_if_open();
    return status;
}

void Transaction::rollback() {
    if (connection_ != nullptr)
        std::exchange(connection_, nullptr)->rollback_if_open();
}

}  // namespace ferncrest::core
