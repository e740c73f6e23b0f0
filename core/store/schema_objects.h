// The objects of a database's main schema with their definitions, and how a database's schema
// compares with the one `migrate` makes: an untrusted database (a backup being restored) must
// hold the library's tables, indexes and full-text tables exactly as migrate defines them.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <tuple>

#include "core/store/database.h"
#include "core/store/errors.h"

namespace ferncrest::core {

// One object of the main schema: tables as "table", "virtual" or "shadow" (a full-text table's
// own storage), then indexes, views and triggers by their own type; its definition is the SQL
// text SQLite keeps for it, normalised (empty for an index SQLite made itself).
struct SchemaObject {
    std::string type;
    std::string name;
    std::string table;
    std::string definition;
    bool operator==(const SchemaObject&) const = default;
    bool operator<(const SchemaObject& other) const {
        return std::tie(type, name, table, definition) <
               std::tie(other.type, other.name, other.table, other.definition);
    }
};

// `sql` with the differences that do not change what it defines taken out: comments, the
// white space around parentheses, commas and semicolons (a column that ALTER TABLE appended
// reads ", name …"), runs of white space elsewhere, and the letter case of keywords and names
// outside quotes. Quoted text (strings and quoted names) is kept as it is.
std::string normalised_definition(std::string_view sql);

// Every object of the main schema of `connection`.
Result<std::set<SchemaObject>> read_schema_objects(Connection& connection);

// The objects `migrate` makes in a new library, made afresh in a private in-memory database so
// that whatever migrate comes to define is what is expected.
Result<std::set<SchemaObject>> library_schema_objects();

// How a database's schema differs from the library's: an object the library does not have (or
// has under another definition), and an object of the library that is missing.
struct SchemaDifference {
    bool unexpected = false;
    bool missing = false;
};

// Compares the schema of `connection`, already migrated, with library_schema_objects(). The
// statistics tables ANALYZE makes (sqlite_stat1, sqlite_stat4) only steer the query planner and
// are not counted as unexpected.
Result<SchemaDifference> compare_with_library_schema(Connection& connection);

}  // namespace ferncrest::core
