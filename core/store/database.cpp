/*
 * Carries each database operation from an open handle to typed values. Connection::open yields the
 * handle, prepare or cached compiles SQL into shared Statements on it, and callers bind, step,
 * read columns and reset, in that order. SQLite result codes that mean failure leave through
 * map_db_error, while a column of the wrong type gives database_error directly. Transaction and
 * settle both end open work through rollback_if_open, which asks SQLite itself whether a
 * transaction is still open.
 */
#include "core/store/database.h"

#include <limits>

#include "base/url_encode.h"

namespace ferncrest::core {
namespace {

bool is_unreserved(char c) {
    return base::url_detail::is_ascii_alpha(c) || base::url_detail::is_ascii_digit(c) || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// `path` as a "file:" URI naming that file: every byte but the unreserved characters and "/" is
// percent-encoded. An absolute path gets an empty authority ("file:///…").
std::string file_uri(std::string_view path) {
    std::string uri = path.starts_with('/') ? "file://" : "file:";
    for (const char c : path) {
        if (is_unreserved(c) || c == '/') {
            uri += c;
        } else {
            // The cast keeps bytes from 0x80 up positive where char is signed, so a two-byte UTF-8
            // letter becomes two escapes.
            base::url_detail::append_escape(uri, static_cast<unsigned char>(c));
        }
    }
    return uri;
}

}  // namespace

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

// SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the view may dangle afterwards;
// the explicit length means no terminating NUL is needed.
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

// Leaves the statement un-reset, even after a failure; run_cached resets it afterwards.
Status Statement::run() {
    return for_each_row(*this, [](Statement&) { return Status{}; });
}

// sqlite3_reset alone keeps the bound values, which the next user of a cached statement would
// inherit. Its return value only repeats the failure of the last step, so it is dropped.
void Statement::reset() {
    sqlite3_reset(raw_);
    sqlite3_clear_bindings(raw_);
}

bool Statement::is_null(int column) const {
    return sqlite3_column_type(raw_, column) == SQLITE_NULL;
}

// The type is checked first because SQLite would otherwise convert silently: NULL would read as 0
// and the text "12abc" as 12.
Result<int64_t> Statement::get_int64(int column) const {
    if (sqlite3_column_type(raw_, column) != SQLITE_INTEGER)
        return fail(database_error());
    return static_cast<int64_t>(sqlite3_column_int64(raw_, column));
}

Result<uint32_t> Statement::get_u32(int column) const {
    FC_TRY(const int64_t value, get_int64(column));
    // 4294967295 passes; -1 and 4294967296 are refused instead of wrapping in the cast.
    if (value < 0 || value > std::numeric_limits<uint32_t>::max())
        return fail(database_error());
    return static_cast<uint32_t>(value);
}

Result<bool> Statement::get_bool(int column) const {
    FC_TRY(const int64_t value, get_int64(column));
    return value != 0;
}

// A stored integer is accepted as well, so 3 reads as 3.0; text, blobs and NULL fail.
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
    // The length is asked for after sqlite3_column_text, so it counts the UTF-8 bytes of that
    // text, and embedded NULs survive.
    return std::string(text, static_cast<size_t>(sqlite3_column_bytes(raw_, column)));
}

// Only NULL becomes an empty optional; a number or blob still fails in get_text.
Result<std::optional<std::string>> Statement::get_optional_text(int column) const {
    if (is_null(column))
        return std::optional<std::string>();
    FC_TRY(auto text, get_text(column));
    return std::optional<std::string>(std::move(text));
}

Result<std::optional<double>> Statement::get_optional_double(int column) const {
    if (is_null(column))
        return std::optional<double>();
    FC_TRY(const double value, get_double(column));
    return std::optional<double>(value);
}

Result<std::vector<uint8_t>> Statement::get_blob(int column) const {
    const int type = sqlite3_column_type(raw_, column);
    if (type != SQLITE_BLOB && type != SQLITE_TEXT)
        return fail(database_error());
    // A zero-length blob gives a null pointer and size 0, which makes an empty vector. TEXT is
    // passed through as its raw bytes.
    const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(raw_, column));
    const auto size = static_cast<size_t>(sqlite3_column_bytes(raw_, column));
    return std::vector<uint8_t>(data, data + size);
}

Result<std::optional<std::vector<uint8_t>>> Statement::get_optional_blob(int column) const {
    if (is_null(column))
        return std::optional<std::vector<uint8_t>>();
    FC_TRY(auto bytes, get_blob(column));
    return std::optional<std::vector<uint8_t>>(std::move(bytes));
}

// The local static lets one thread make the call while other first callers wait for it to finish.
void configure_sqlite() {
    // Runs once, before SQLite is first used by this process (a configuration made later is
    // refused, and SQLite keeps its defaults). Memory statistics stay off: with them on, every
    // allocation of every connection takes one process-wide mutex, which threads reading at
    // once queue on.
    static const int configured = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    (void)configured;
}

Result<Connection> Connection::open(const std::string& path, int flags) {
    // SQLite file names end at a NUL, so a path containing one could open a different, shorter
    // name.
    if (path.find('\0') != std::string::npos)
        return fail(map_db_error(SQLITE_CANTOPEN));
    configure_sqlite();
    sqlite3* db = nullptr;
    // SQLITE_OPEN_URI is added whatever the caller passed, because the escaped name must be
    // decoded as a URI.
    const int rc = sqlite3_open_v2(file_uri(path).c_str(), &db, flags | SQLITE_OPEN_URI, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still yields a handle, which holds the more precise code and must
        // be read before the close. Without a handle, rc is all there is.
        const int code = db != nullptr ? sqlite3_extended_errcode(db) : rc;
        sqlite3_close_v2(db);
        return fail(map_db_error(code));
    }
    return Connection(db);
}

// Cached statements refer to the SQLite handle, not to this object, so they stay valid after the
// move. The emptied source closes nothing.
Connection::Connection(Connection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      cache_(std::move(other.cache_)),
      cache_capacity_(other.cache_capacity_) {}

Connection& Connection::operator=(Connection&& other) noexcept {
    // Without this check, a self-move would close the very handle it is about to keep.
    if (this != &other) {
        close();
        db_ = std::exchange(other.db_, nullptr);
        cache_ = std::move(other.cache_);
        cache_capacity_ = other.cache_capacity_;
    }
    return *this;
}

Connection::~Connection() {
    close();
}

// Dropping the cache first finalizes the statements nobody else holds while the handle is still
// there. A second call does nothing.
void Connection::close() {
    cache_.clear();
    if (db_ != nullptr) {
        // close_v2 defers the close until statements still held elsewhere are finalized.
        sqlite3_close_v2(std::exchange(db_, nullptr));
    }
}

Status Connection::exec(std::string_view sql) {
    // sqlite3_exec needs a terminated string, which a view does not promise. Execution stops at
    // the first failing statement; earlier ones keep their effect unless a surrounding transaction
    // is rolled back.
    const std::string script(sql);
    const int rc = sqlite3_exec(db_, script.c_str(), nullptr, nullptr, nullptr);
    return rc == SQLITE_OK ? Status{} : fail(map_db_error(sqlite3_extended_errcode(db_)));
}

Result<StatementRef> Connection::prepare(std::string_view sql) {
    sqlite3_stmt* raw = nullptr;
    const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
    // Empty or comment-only SQL compiles to no statement with SQLITE_OK, and is reported as
    // SQLITE_ERROR. Only the first statement of sql is compiled; any text after it is ignored.
    if (rc != SQLITE_OK || raw == nullptr) {
        sqlite3_finalize(raw);
        return fail(map_db_error(rc == SQLITE_OK ? SQLITE_ERROR : sqlite3_extended_errcode(db_)));
    }
    return std::make_shared<Statement>(raw);
}

Result<StatementRef> Connection::cached(std::string_view sql) {
    for (auto it = cache_.begin(); it != cache_.end(); ++it) {
        if (it->first == sql) {
            // splice moves the list node without invalidating the iterator, so it->second still
            // names the same entry below.
            cache_.splice(cache_.begin(), cache_, it);
            // The cache's own reference counts as one, so anything above one means a caller still
            // holds it.
            if (it->second.use_count() > 1)
                return prepare(sql);  // still held by another caller: it keeps its own
            it->second->reset();
            return it->second;
        }
    }
    FC_TRY(auto statement, prepare(sql));
    cache_.emplace_front(std::string(sql), statement);
    // With capacity 16, the 17th distinct text drops the least recently used entry. A dropped
    // statement lives on while a caller holds it, so even capacity 0 returns a usable one here.
    if (cache_.size() > cache_capacity_)
        cache_.pop_back();
    return statement;
}

void Connection::set_statement_cache_capacity(size_t capacity) {
    cache_capacity_ = capacity;
    while (cache_.size() > cache_capacity_)
        cache_.pop_back();
}

void Connection::rollback_if_open() {
    // SQLite ends a transaction by itself on some errors, and a ROLLBACK would then fail;
    // autocommit tells the two cases apart.
    if (db_ != nullptr && !autocommit()) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
}

bool Connection::settle() {
    if (db_ == nullptr)
        return false;
    // Walks every statement on the handle, including uncached ones and those held by callers. A
    // half-stepped read pins its snapshot even outside an explicit transaction, so a rollback
    // alone would not be enough.
    for (sqlite3_stmt* statement = sqlite3_next_stmt(db_, nullptr); statement != nullptr;
         statement = sqlite3_next_stmt(db_, statement)) {
        if (sqlite3_stmt_busy(statement) != 0)
            sqlite3_reset(statement);
    }
    rollback_if_open();
    // False when the rollback did not end the transaction, so the connection must not be reused.
    return autocommit();
}

Result<Transaction> Transaction::begin(Connection& connection, Kind kind) {
    // Immediate takes the write lock now, so a busy database fails here; Deferred postpones
    // locking until the first access. A failed BEGIN creates no Transaction, hence no later
    // rollback.
    FC_TRY_VOID(connection.exec(kind == Kind::Immediate ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED"));
    return Transaction(connection);
}

Status Transaction::commit() {
    // Detaching first turns the destructor's rollback into a no-op. It also means commit may be
    // called only once, and not after rollback.
    Connection* connection = std::exchange(connection_, nullptr);
    auto status = connection->exec("COMMIT");
    // A COMMIT refused as busy leaves the transaction open, so it has to be ended here.
    if (!status)
        connection->rollback_if_open();
    return status;
}

void Transaction::rollback() {
    if (connection_ != nullptr)
        std::exchange(connection_, nullptr)->rollback_if_open();
}

}  // namespace ferncrest::core
