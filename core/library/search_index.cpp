#include "core/library/search_index.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>
#include <tuple>
#include <vector>

#include "core/library/search_text.h"

namespace ferncrest::core {
namespace {

constexpr std::string_view kCheckSql =
    "SELECT kind=?2 AND name=?3 AND location=?4 AND EXISTS(SELECT 1 FROM search_tri WHERE "
    "rowid=d.rowid) AND EXISTS(SELECT 1 FROM search_short WHERE rowid=d.rowid) AND EXISTS(SELECT 1 "
    "FROM search_names WHERE rowid=d.rowid), modified_at IS "
    "?5 FROM search_documents d WHERE entity_id=?1";
constexpr std::string_view kUpdateTimeSql =
    "UPDATE search_documents SET modified_at=?1 WHERE entity_id=?2";
constexpr std::string_view kUpsertSql =
    "INSERT INTO search_documents(entity_id,kind,name,location,modified_at) "
    "VALUES(?1,?2,?3,?4,?5) ON CONFLICT(entity_id) DO UPDATE SET "
    "kind=excluded.kind,name=excluded.name,location=excluded.location,"
    "modified_at=excluded.modified_at";
constexpr std::string_view kRowidSql = "SELECT rowid FROM search_documents WHERE entity_id=?";
constexpr std::string_view kDeleteTriSql = "DELETE FROM search_tri WHERE rowid=?";
constexpr std::string_view kDeleteShortSql = "DELETE FROM search_short WHERE rowid=?";
constexpr std::string_view kDeleteNamesSql = "DELETE FROM search_names WHERE rowid=?";
constexpr std::string_view kInsertTriSql = "INSERT INTO search_tri(rowid,text) VALUES(?1,?2)";
constexpr std::string_view kInsertShortSql = "INSERT INTO search_short(rowid,tokens) VALUES(?1,?2)";
constexpr std::string_view kInsertNamesSql = "INSERT INTO search_names(rowid,name) VALUES(?1,?2)";

constexpr std::string_view kUnindexSql[] = {
    "DELETE FROM search_tri WHERE rowid IN (SELECT rowid FROM search_documents WHERE "
    "entity_id=?)",
    "DELETE FROM search_short WHERE rowid IN (SELECT rowid FROM search_documents WHERE "
    "entity_id=?)",
    "DELETE FROM search_names WHERE rowid IN (SELECT rowid FROM search_documents WHERE "
    "entity_id=?)",
    "DELETE FROM search_documents WHERE entity_id=?",
};

// An entity without its row loses only a document of its own sort: a resource id never removes a
// workspace's document, nor a workspace id a resource's. ?1 the entity id, ?2 whether it is a
// workspace.
constexpr std::string_view kUnindexOfSortSql[] = {
    "DELETE FROM search_tri WHERE rowid IN (SELECT rowid FROM search_documents WHERE "
    "entity_id=?1 AND (kind='workspace')=?2)",
    "DELETE FROM search_short WHERE rowid IN (SELECT rowid FROM search_documents WHERE "
    "entity_id=?1 AND (kind='workspace')=?2)",
    "DELETE FROM search_names WHERE rowid IN (SELECT rowid FROM search_documents WHERE "
    "entity_id=?1 AND (kind='workspace')=?2)",
    "DELETE FROM search_documents WHERE entity_id=?1 AND (kind='workspace')=?2",
};
constexpr std::string_view kResourceRowSql =
    "SELECT id,kind,name,location,modified_at FROM resources WHERE id=?";
constexpr std::string_view kWorkspaceRowSql =
    "SELECT id,'workspace',name,'',NULL FROM workspaces WHERE id=?";

// The rebuild's statements. The documents of entities that are gone go; every entity's document
// is brought in line with its row (a document already in line is not written and keeps its
// rowid, a new one is added in the order of the entities: every resource, then every workspace,
// as the tables give them; an id met twice takes the later values); then the full-text rows of
// every document are written anew, in rowid order.
constexpr std::string_view kDropFullTextSql =
    "DROP TABLE search_tri; DROP TABLE search_short; DROP TABLE search_names;";
constexpr std::string_view kAnyDocumentSql = "SELECT EXISTS(SELECT 1 FROM search_documents)";
constexpr std::string_view kDeleteGoneDocumentsSql =
    "DELETE FROM search_documents WHERE entity_id NOT IN (SELECT id FROM resources UNION ALL "
    "SELECT id FROM workspaces)";
constexpr std::string_view kWriteDocumentsSql =
    "INSERT INTO search_documents(entity_id,kind,name,location,modified_at) SELECT "
    "id,kind,document_nfc(name),document_nfc(location),modified_at FROM (SELECT "
    "id,kind,name,location,modified_at FROM resources UNION ALL SELECT "
    "id,'workspace',name,'',NULL FROM workspaces) WHERE true ON CONFLICT(entity_id) DO UPDATE "
    "SET kind=excluded.kind,name=excluded.name,location=excluded.location,"
    "modified_at=excluded.modified_at WHERE search_documents.kind IS NOT excluded.kind OR "
    "search_documents.name IS NOT excluded.name OR search_documents.location IS NOT "
    "excluded.location OR search_documents.modified_at IS NOT excluded.modified_at";
constexpr std::string_view kInsertFullTextSql =
    "INSERT INTO search_tri(rowid,text) SELECT rowid,name||char(10)||location FROM "
    "search_documents ORDER BY rowid; INSERT INTO search_short(rowid,tokens) SELECT "
    "rowid,document_short_tokens(name,location) FROM search_documents ORDER BY rowid; INSERT INTO "
    "search_names(rowid,name) SELECT rowid,name FROM search_documents ORDER BY rowid;";
// The definitions the rebuild makes again as they stand in the library: the three full-text
// tables, and the indexes of search_documents other than its own key and unique column.
constexpr std::string_view kFullTextDefinitionSql =
    "SELECT sql FROM sqlite_schema WHERE type='table' AND name=?";
constexpr std::string_view kIndexDefinitionsSql =
    "SELECT name,sql FROM sqlite_schema WHERE type='index' AND tbl_name='search_documents' AND "
    "sql IS NOT NULL ORDER BY name";
// The page cache of the connection while a rebuild runs.
constexpr int kRebuildCacheKib = 131072;

// What the stored document of an entity holds compared with the values being indexed.
enum class StoredDocument { missing_or_changed, time_changed, unchanged };

Result<StoredDocument> compare_stored(Connection& connection, std::string_view entity_id,
                                      std::string_view kind, std::string_view name,
                                      std::string_view location,
                                      std::optional<double> modified_at) {
    FC_TRY(auto row,
           first_row(connection, kCheckSql, entity_id, kind, name, location, modified_at));
    if (!row) {
        return StoredDocument::missing_or_changed;
    }
    FC_TRY(const bool same_content, row->get_bool(0));
    FC_TRY(const bool same_time, row->get_bool(1));
    if (!same_content) {
        return StoredDocument::missing_or_changed;
    }
    return same_time ? StoredDocument::unchanged : StoredDocument::time_changed;
}

// The full-text rows of one document, written after every other row of the change: SQLite then
// opens no statement journal between them, so the full-text tables take the pending terms of
// the whole change as one segment instead of flushing them at every statement that needs one.
struct FullTextRows {
    int64_t rowid = 0;
    std::string text;    // "name LF location"
    std::string tokens;  // the short-token list
    std::string name;
};

// Writes the document row of the entity (an existing row keeps its rowid) and gives the
// full-text rows still to be written under its rowid.
Result<FullTextRows> write_document_row(Connection& connection, std::string_view entity_id,
                                        std::string_view kind, std::string_view name,
                                        std::string_view location,
                                        std::optional<double> modified_at) {
    FC_TRY_VOID(run_cached(connection, kUpsertSql, entity_id, kind, name, location, modified_at));
    FullTextRows rows;
    {
        FC_TRY(auto row, first_row(connection, kRowidSql, entity_id));
        if (!row) {
            return fail(database_error());
        }
        FC_TRY(rows.rowid, row->get_int64(0));
    }
    rows.text.reserve(name.size() + 1 + location.size());
    rows.text.append(name).append(1, '\n').append(location);
    rows.tokens = short_tokens(name, location);
    rows.name = name;
    return rows;
}

// Replaces the full-text rows under the document's rowid.
Status write_full_text(Connection& connection, const FullTextRows& rows) {
    FC_TRY_VOID(run_cached(connection, kDeleteTriSql, rows.rowid));
    FC_TRY_VOID(run_cached(connection, kDeleteShortSql, rows.rowid));
    FC_TRY_VOID(run_cached(connection, kDeleteNamesSql, rows.rowid));
    FC_TRY_VOID(run_cached(connection, kInsertTriSql, rows.rowid, rows.text));
    FC_TRY_VOID(run_cached(connection, kInsertShortSql, rows.rowid, rows.tokens));
    return run_cached(connection, kInsertNamesSql, rows.rowid, rows.name);
}

// Brings the entity's document in line with the values given, up to its full-text rows: none
// when the stored document was already complete and equal in everything but perhaps its time.
Result<std::optional<FullTextRows>> update_document(Connection& connection,
                                                    std::string_view entity_id,
                                                    std::string_view kind, std::string_view name,
                                                    std::string_view location,
                                                    std::optional<double> modified_at) {
    const std::string nfc_name = to_nfc(name);
    const std::string nfc_location = to_nfc(location);
    FC_TRY(const auto stored,
           compare_stored(connection, entity_id, kind, nfc_name, nfc_location, modified_at));
    switch (stored) {
        case StoredDocument::unchanged:
            return std::optional<FullTextRows>();
        case StoredDocument::time_changed:
            FC_TRY_VOID(run_cached(connection, kUpdateTimeSql, modified_at, entity_id));
            return std::optional<FullTextRows>();
        case StoredDocument::missing_or_changed:
            break;
    }
    FC_TRY(auto rows,
           write_document_row(connection, entity_id, kind, nfc_name, nfc_location, modified_at));
    return std::optional<FullTextRows>(std::move(rows));
}

// "x" and the code point in lower-case hexadecimal without leading zeros.
// "x" and the code point in lower-case hexadecimal without leading zeros, written at `out`;
// where the writing ended.
char* write_hex_character(char* out, char32_t character) {
    static constexpr char kDigits[] = "0123456789abcdef";
    *out++ = 'x';
    int shift = 28;
    while (shift > 0 && ((character >> shift) & 0xF) == 0) {
        shift -= 4;
    }
    for (; shift >= 0; shift -= 4) {
        *out++ = kDigits[(character >> shift) & 0xF];
    }
    return out;
}

// A short token's text, padded with NULs (the longest, "g2x10ffffx10ffff", fills all 16
// bytes), held as two big-endian words: two tokens compare as their texts do, byte by byte, a
// shorter one first.
struct TokenText {
    uint64_t high = 0;
    uint64_t low = 0;
    bool operator==(const TokenText&) const = default;
    bool operator<(const TokenText& other) const {
        return high != other.high ? high < other.high : low < other.low;
    }
};

uint64_t big_endian_word(const char* bytes) {
    uint64_t word = 0;
    for (int i = 0; i < 8; ++i) {
        word = (word << 8) | static_cast<unsigned char>(bytes[i]);
    }
    return word;
}

TokenText token_text(std::u32string_view run) {
    std::array<char, 16> text{};
    char* out = text.data();
    *out++ = 'g';
    *out++ = static_cast<char>('0' + run.size());
    for (const char32_t character : run) {
        out = write_hex_character(out, character);
    }
    return TokenText{big_endian_word(text.data()), big_endian_word(text.data() + 8)};
}

// Appends the token's text (up to its first NUL) to `list`.
void append_token(std::string& list, const TokenText& token) {
    for (const uint64_t word : {token.high, token.low}) {
        for (int shift = 56; shift >= 0; shift -= 8) {
            const auto byte = static_cast<char>((word >> shift) & 0xFF);
            if (byte == '\0') {
                return;
            }
            list += byte;
        }
    }
}

void add_windows(std::string_view text, std::vector<TokenText>& tokens) {
    const std::vector<char32_t> characters = code_points(text);
    for (size_t width = 1; width <= 2; ++width) {
        for (size_t start = 0; start + width <= characters.size(); ++start) {
            tokens.push_back(token_text(std::u32string_view(characters.data() + start, width)));
        }
    }
}

struct EntityRow {
    std::string id;
    std::string kind;
    std::string name;
    std::string location;
    std::optional<double> modified_at;
};

Result<EntityRow> read_entity(const Statement& row) {
    FC_TRY(auto id, row.get_text(0));
    FC_TRY(auto kind, row.get_text(1));
    FC_TRY(auto name, row.get_text(2));
    FC_TRY(auto location, row.get_text(3));
    FC_TRY(auto modified_at, row.get_optional_double(4));
    return EntityRow{std::move(id), std::move(kind), std::move(name), std::move(location),
                     modified_at};
}

// The entity row of `sql` for `id`, or none.
Result<std::optional<EntityRow>> query_entity(Connection& connection, std::string_view sql,
                                              const std::string& id) {
    FC_TRY(const auto row, first_row(connection, sql, id));
    if (!row) {
        return std::optional<EntityRow>();
    }
    FC_TRY(auto entity, read_entity(*row));
    return std::optional<EntityRow>(std::move(entity));
}

// Updates one entity's document up to its full-text rows, left in `pending`; adds its id to
// `written` when the document changed.
Status update_one(Connection& connection, const DocumentValues& entity,
                  std::vector<FullTextRows>& pending, std::vector<std::string>& written) {
    const int64_t changes_before = sqlite3_total_changes64(connection.raw());
    FC_TRY(auto rows, update_document(connection, entity.entity_id, entity.kind, entity.name,
                                      entity.location, entity.modified_at));
    if (rows) {
        pending.push_back(std::move(*rows));
    }
    if (sqlite3_total_changes64(connection.raw()) != changes_before) {
        written.push_back(entity.entity_id);
    }
    return {};
}

// Refreshes the documents of a list of entities of one sort, each id once; their full-text rows
// are left in `pending`, and the ids whose document changed are added to `written`.
Status refresh_documents(Connection& connection, const std::vector<std::string>& ids,
                         bool workspaces, std::vector<FullTextRows>& pending,
                         std::vector<std::string>& written) {
    std::set<std::string_view> seen;
    for (const auto& id : ids) {
        if (!seen.insert(id).second) {
            continue;
        }
        FC_TRY(const auto entity,
               query_entity(connection, workspaces ? kWorkspaceRowSql : kResourceRowSql, id));
        if (entity) {
            FC_TRY_VOID(update_one(connection,
                                   DocumentValues{entity->id, entity->kind, entity->name,
                                                  entity->location, entity->modified_at},
                                   pending, written));
            continue;
        }
        const int64_t changes_before = sqlite3_total_changes64(connection.raw());
        for (const auto sql : kUnindexOfSortSql) {
            FC_TRY_VOID(run_cached(connection, sql, id, workspaces));
        }
        if (sqlite3_total_changes64(connection.raw()) != changes_before) {
            written.push_back(id);
        }
    }
    return {};
}

struct IndexDefinition {
    std::string name;
    std::string sql;
};

struct IndexDefinitions {
    std::string trigram_table;
    std::string short_token_table;
    std::string name_table;
    std::vector<IndexDefinition> indexes;
};

Result<std::string> table_definition(Connection& connection, std::string_view table) {
    FC_TRY(const auto row, first_row(connection, kFullTextDefinitionSql, table));
    if (!row) {
        return fail(database_error());
    }
    return row->get_text(0);
}

Result<IndexDefinitions> read_index_definitions(Connection& connection) {
    IndexDefinitions definitions;
    FC_TRY(definitions.trigram_table, table_definition(connection, "search_tri"));
    FC_TRY(definitions.short_token_table, table_definition(connection, "search_short"));
    FC_TRY(definitions.name_table, table_definition(connection, "search_names"));
    FC_TRY(const auto statement, connection.prepare(kIndexDefinitionsSql));
    FC_TRY(definitions.indexes,
           collect_rows(*statement, [](const Statement& row) -> Result<IndexDefinition> {
               IndexDefinition index;
               FC_TRY_VOID(read_columns(row, index.name, index.sql));
               return index;
           }));
    return definitions;
}

Result<bool> query_flag(Connection& connection, std::string_view sql) {
    FC_TRY(const auto row, first_row(connection, sql));
    if (!row) {
        return fail(database_error());
    }
    return row->get_bool(0);
}

// The text of argument `index` of an SQL function call; empty for NULL.
std::string_view argument_text(sqlite3_value** arguments, int index) {
    const auto* text = sqlite3_value_text(arguments[index]);
    if (text == nullptr) {
        return {};
    }
    return {reinterpret_cast<const char*>(text),
            static_cast<size_t>(sqlite3_value_bytes(arguments[index]))};
}

void result_text(sqlite3_context* context, const std::string& text) {
    sqlite3_result_text64(context, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// document_nfc(text): the text in NFC, as a document holds it.
void document_nfc(sqlite3_context* context, int /*count*/, sqlite3_value** arguments) {
    result_text(context, to_nfc(argument_text(arguments, 0)));
}

// document_short_tokens(name, location): the document's short-token list.
void document_short_tokens(sqlite3_context* context, int /*count*/, sqlite3_value** arguments) {
    result_text(context, short_tokens(argument_text(arguments, 0), argument_text(arguments, 1)));
}

// The two functions the rebuild's statements call, on this connection only.
Status register_document_functions(Connection& connection) {
    constexpr int kFlags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY;
    for (const auto& [name, arguments, function] :
         {std::tuple{"document_nfc", 1, &document_nfc},
          std::tuple{"document_short_tokens", 2, &document_short_tokens}}) {
        const int rc = sqlite3_create_function_v2(connection.raw(), name, arguments, kFlags,
                                                  nullptr, function, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) {
            return fail(map_db_error(rc));
        }
    }
    return {};
}

// A large page cache on the connection for as long as it lives; the size it had afterwards.
class LargeCache {
  public:
    explicit LargeCache(Connection& connection) : connection_(connection) {
        if (auto row = first_row(connection_, "PRAGMA cache_size"); row && *row) {
            if (auto size = (*row)->get_int64(0)) {
                previous_ = *size;
            }
        }
        (void)connection_.exec("PRAGMA cache_size=-" + std::to_string(kRebuildCacheKib));
    }
    LargeCache(const LargeCache&) = delete;
    LargeCache& operator=(const LargeCache&) = delete;
    ~LargeCache() { (void)connection_.exec("PRAGMA cache_size=" + std::to_string(previous_)); }

  private:
    Connection& connection_;
    int64_t previous_ = -2000;  // SQLite's default
};

}  // namespace

Result<std::vector<std::string>> index_entities(Connection& connection,
                                                const std::vector<DocumentValues>& entities) {
    std::vector<FullTextRows> pending;
    std::vector<std::string> written;
    for (const auto& entity : entities) {
        FC_TRY_VOID(update_one(connection, entity, pending, written));
    }
    for (const auto& rows : pending) {
        FC_TRY_VOID(write_full_text(connection, rows));
    }
    return written;
}

Result<std::vector<std::string>> refresh_search_documents(
    Connection& connection, const std::vector<std::string>& resource_ids,
    const std::vector<std::string>& workspace_ids) {
    std::vector<FullTextRows> pending;
    std::vector<std::string> written;
    FC_TRY_VOID(refresh_documents(connection, workspace_ids, true, pending, written));
    FC_TRY_VOID(refresh_documents(connection, resource_ids, false, pending, written));
    for (const auto& rows : pending) {
        FC_TRY_VOID(write_full_text(connection, rows));
    }
    return written;
}

std::string short_token(std::u32string_view run) {
    std::string token(1, 'g');
    token += std::to_string(run.size());
    for (const char32_t character : run) {
        char hex[16];
        token.append(hex, write_hex_character(hex, character));
    }
    return token;
}

std::string short_tokens(std::string_view name, std::string_view location) {
    std::vector<TokenText> tokens;
    tokens.reserve(2 * (name.size() + location.size()));
    add_windows(name, tokens);
    add_windows(location, tokens);
    std::sort(tokens.begin(), tokens.end());
    tokens.erase(std::unique(tokens.begin(), tokens.end()), tokens.end());
    std::string list;
    list.reserve(tokens.size() * 10);
    for (const auto& token : tokens) {
        if (!list.empty()) {
            list += ' ';
        }
        append_token(list, token);
    }
    return list;
}

Status index_entity(Connection& connection, std::string_view entity_id, std::string_view kind,
                    std::string_view name, std::string_view location,
                    std::optional<double> modified_at) {
    FC_TRY(const auto rows,
           update_document(connection, entity_id, kind, name, location, modified_at));
    if (!rows) {
        return {};
    }
    return write_full_text(connection, *rows);
}

Status unindex_entity(Connection& connection, std::string_view entity_id) {
    for (const auto sql : kUnindexSql) {
        FC_TRY_VOID(run_cached(connection, sql, entity_id));
    }
    return {};
}

Status rebuild_search_index(Connection& connection) {
    FC_TRY(const auto definitions, read_index_definitions(connection));
    FC_TRY_VOID(register_document_functions(connection));
    const LargeCache cache(connection);
    FC_TRY_VOID(connection.exec(kDropFullTextSql));
    // Documents written into an empty table are indexed once they are all in.
    FC_TRY(const bool any_document, query_flag(connection, kAnyDocumentSql));
    const auto& later_indexes = any_document ? std::vector<IndexDefinition>{} : definitions.indexes;
    for (const auto& index : later_indexes) {
        FC_TRY_VOID(connection.exec("DROP INDEX \"" + index.name + "\""));
    }
    FC_TRY_VOID(connection.exec(kDeleteGoneDocumentsSql));
    FC_TRY_VOID(connection.exec(kWriteDocumentsSql));
    for (const auto& index : later_indexes) {
        FC_TRY_VOID(connection.exec(index.sql));
    }
    FC_TRY_VOID(connection.exec(definitions.trigram_table));
    FC_TRY_VOID(connection.exec(definitions.short_token_table));
    FC_TRY_VOID(connection.exec(definitions.name_table));
    return connection.exec(kInsertFullTextSql);
}

}  // namespace ferncrest::core
