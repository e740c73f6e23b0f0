#include "core/library/search_index.h"

#include <sqlite3.h>

#include <algorithm>
#include <set>
#include <vector>

#include "core/library/search_text.h"

namespace ferncrest::core {
namespace {

constexpr std::string_view kCheckSql =
    "SELECT kind=?2 AND name=?3 AND location=?4 AND EXISTS(SELECT 1 FROM search_tri WHERE "
    "rowid=d.rowid) AND EXISTS(SELECT 1 FROM search_short WHERE rowid=d.rowid), modified_at IS "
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
constexpr std::string_view kInsertTriSql = "INSERT INTO search_tri(rowid,text) VALUES(?1,?2)";
constexpr std::string_view kInsertShortSql = "INSERT INTO search_short(rowid,tokens) VALUES(?1,?2)";

constexpr std::string_view kUnindexSql[] = {
    "DELETE FROM search_tri WHERE rowid IN (SELECT rowid FROM search_documents WHERE "
    "entity_id=?)",
    "DELETE FROM search_short WHERE rowid IN (SELECT rowid FROM search_documents WHERE "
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
    "DELETE FROM search_documents WHERE entity_id=?1 AND (kind='workspace')=?2",
};
constexpr std::string_view kResourceRowSql =
    "SELECT id,kind,name,location,modified_at FROM resources WHERE id=?";
constexpr std::string_view kWorkspaceRowSql =
    "SELECT id,'workspace',name,'',NULL FROM workspaces WHERE id=?";

constexpr std::string_view kEmptyIndexSql =
    "DELETE FROM search_tri; DELETE FROM search_short; DELETE FROM search_documents;";
constexpr std::string_view kEntitiesSql =
    "SELECT id,kind,name,location,modified_at FROM resources UNION ALL SELECT "
    "id,'workspace',name,'',NULL FROM workspaces";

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
    return rows;
}

// Replaces the full-text rows under the document's rowid.
Status write_full_text(Connection& connection, const FullTextRows& rows) {
    FC_TRY_VOID(run_cached(connection, kDeleteTriSql, rows.rowid));
    FC_TRY_VOID(run_cached(connection, kDeleteShortSql, rows.rowid));
    FC_TRY_VOID(run_cached(connection, kInsertTriSql, rows.rowid, rows.text));
    return run_cached(connection, kInsertShortSql, rows.rowid, rows.tokens);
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
void append_hex_character(std::string& token, char32_t character) {
    static constexpr char kDigits[] = "0123456789abcdef";
    token += 'x';
    int shift = 28;
    while (shift > 0 && ((character >> shift) & 0xF) == 0) {
        shift -= 4;
    }
    for (; shift >= 0; shift -= 4) {
        token += kDigits[(character >> shift) & 0xF];
    }
}

void add_windows(std::string_view text, std::vector<std::string>& tokens) {
    const std::vector<char32_t> characters = code_points(text);
    for (size_t width = 1; width <= 2; ++width) {
        for (size_t start = 0; start + width <= characters.size(); ++start) {
            tokens.push_back(short_token(std::u32string_view(characters.data() + start, width)));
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
        append_hex_character(token, character);
    }
    return token;
}

std::string short_tokens(std::string_view name, std::string_view location) {
    std::vector<std::string> tokens;
    add_windows(name, tokens);
    add_windows(location, tokens);
    std::sort(tokens.begin(), tokens.end());
    tokens.erase(std::unique(tokens.begin(), tokens.end()), tokens.end());
    std::string list;
    for (const auto& token : tokens) {
        if (!list.empty()) {
            list += ' ';
        }
        list += token;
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
    FC_TRY_VOID(connection.exec(kEmptyIndexSql));
    std::vector<EntityRow> entities;
    {
        FC_TRY(auto statement, connection.prepare(kEntitiesSql));
        FC_TRY(entities, collect_rows(*statement, read_entity));
    }
    for (const auto& entity : entities) {
        FC_TRY_VOID(index_entity(connection, entity.id, entity.kind, entity.name, entity.location,
                                 entity.modified_at));
    }
    return {};
}

}  // namespace ferncrest::core
