/*
 * Tells whether a database has the schema that the migrations produce. The expected side is not a
 * written list: migrate runs on a fresh in-memory database, and both databases are then read from
 * sqlite_schema in the same way. Definitions are normalised as they are read, which drops comments
 * and evens out white space and letter case outside quotes. The two sets are compared in both
 * directions, one for each flag of the result.
 */
#include "core/store/schema_objects.h"

#include "core/store/migrations.h"
#include "core/store/store.h"

namespace ferncrest::core {
namespace {

constexpr std::string_view kSchemaObjectsSql =
    "SELECT coalesce(t.type,s.type),s.name,s.tbl_name,coalesce(s.sql,'') FROM sqlite_schema s "
    "LEFT JOIN pragma_table_list t ON t.schema='main' AND t.name=s.name";

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Characters around which white space never separates two words.
bool is_separator(char c) {
    return c == '(' || c == ')' || c == ',' || c == ';';
}

char lower_ascii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The character that ends quoted text begun by `open`; none when `open` begins none.
char closing_quote(char open) {
    switch (open) {
        case '\'':
        case '"':
        case '`':
            return open;
        case '[':
            return ']';
        default:
            return '\0';
    }
}

// The length of the comment at the start of `rest`; 0 when none begins there.
size_t comment_length(std::string_view rest) {
    if (rest.starts_with("--")) {
        const size_t end = rest.find('\n');
        return end == std::string_view::npos ? rest.size() : end + 1;
    }
    if (rest.starts_with("/*")) {
        const size_t end = rest.find("*/", 2);
        return end == std::string_view::npos ? rest.size() : end + 2;
    }
    return 0;
}

// The length of the quoted text at the start of `rest`, ended by `close` (doubled inside it
// stands for itself); the rest of the text when it is never closed.
size_t quoted_length(std::string_view rest, char close) {
    // For 'it''s' with its quotes, the pair at 3 and 4 is skipped and the length is 7. In brackets
    // the first ] ends the text.
    size_t at = 1;
    while (at < rest.size()) {
        if (rest[at] != close) {
            ++at;
        } else if (close != ']' && at + 1 < rest.size() && rest[at + 1] == close) {
            at += 2;
        } else {
            return at + 1;
        }
    }
    return rest.size();
}

// ANALYZE makes these tables and the migrations do not, so having them is no difference.
bool is_statistics_table(const SchemaObject& object) {
    return object.type == "table" &&
           (object.name == "sqlite_stat1" || object.name == "sqlite_stat4");
}

}  // namespace

std::string normalised_definition(std::string_view sql) {
    std::string out;
    out.reserve(sql.size());
    bool spaced = false;
    size_t at = 0;
    while (at < sql.size()) {
        const std::string_view rest = sql.substr(at);
        if (const size_t comment = comment_length(rest); comment > 0) {
            spaced = true;
            at += comment;
            continue;
        }
        const char c = sql[at];
        if (is_space(c)) {
            spaced = true;
            ++at;
            continue;
        }
        // The space is written only once a next character arrives, so none is left at either end:
        // 'CREATE  TABLE T (A TEXT) ' gives 'create table t(a text)'.
        if (spaced && !out.empty() && !is_separator(out.back()) && !is_separator(c)) {
            out += ' ';
        }
        spaced = false;
        // Quoted text is copied whole, so its letter case and spaces still count and a '--' inside
        // it is not taken for a comment.
        if (const char close = closing_quote(c); close != '\0') {
            const size_t length = quoted_length(rest, close);
            out += rest.substr(0, length);
            at += length;
            continue;
        }
        out += lower_ascii(c);
        ++at;
    }
    return out;
}

Result<std::set<SchemaObject>> read_schema_objects(Connection& connection) {
    FC_TRY(const auto statement, connection.prepare(kSchemaObjectsSql));
    std::set<SchemaObject> objects;
    FC_TRY_VOID(for_each_row(*statement, [&](const Statement& row) -> Status {
        SchemaObject object;
        std::string sql;
        FC_TRY_VOID(read_columns(row, object.type, object.name, object.table, sql));
        object.definition = normalised_definition(sql);
        objects.insert(std::move(object));
        return {};
    }));
    return objects;
}

Result<std::set<SchemaObject>> library_schema_objects() {
    FC_TRY(auto fresh, Connection::open("library-schema", kLibraryOpenFlags | SQLITE_OPEN_MEMORY));
    FC_TRY_VOID(migrate(fresh));
    return read_schema_objects(fresh);
}

Result<SchemaDifference> compare_with_library_schema(Connection& connection) {
    FC_TRY(const auto expected, library_schema_objects());
    FC_TRY(const auto found, read_schema_objects(connection));
    SchemaDifference difference;
    for (const auto& object : found) {
        if (expected.count(object) == 0 && !is_statistics_table(object)) {
            difference.unexpected = true;
        }
    }
    for (const auto& object : expected) {
        if (found.count(object) == 0) {
            difference.missing = true;
        }
    }
    return difference;
}

}  // namespace ferncrest::core
