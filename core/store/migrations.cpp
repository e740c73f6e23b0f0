#include "core/store/migrations.h"

#include <array>
#include <string>
#include <string_view>

#include "core/store/paths.h"

namespace ferncrest::core {
namespace {

struct DerivedIndex {
    std::string_view name;
    std::string sql;
};

constexpr std::string_view kBaseSchema = R"sql(
CREATE TABLE settings(key TEXT PRIMARY KEY, value INTEGER NOT NULL);
INSERT INTO settings VALUES('permission_version',0),('revision',0);
CREATE TABLE scan_roots(
  id TEXT PRIMARY KEY,
  path TEXT NOT NULL UNIQUE,
  active INTEGER NOT NULL,
  paused INTEGER NOT NULL DEFAULT 0,
  generation INTEGER NOT NULL DEFAULT 0,
  scan_state TEXT NOT NULL DEFAULT 'idle',
  scanned INTEGER NOT NULL DEFAULT 0,
  failures INTEGER NOT NULL DEFAULT 0);
CREATE TABLE scan_exclusions(
  root_id TEXT NOT NULL REFERENCES scan_roots(id),
  relative_path TEXT NOT NULL,
  PRIMARY KEY(root_id,relative_path));
CREATE TABLE resources(
  id TEXT PRIMARY KEY,
  kind TEXT NOT NULL CHECK(kind IN ('file','web')),
  name TEXT NOT NULL,
  location TEXT NOT NULL,
  identity TEXT,
  modified_at REAL NOT NULL DEFAULT 0,
  size REAL NOT NULL DEFAULT 0,
  status TEXT NOT NULL DEFAULT 'available',
  favorite INTEGER NOT NULL DEFAULT 0,
  created_at REAL NOT NULL);
CREATE UNIQUE INDEX active_file_identity ON resources(identity) WHERE identity IS NOT NULL;
CREATE TABLE file_roots(
  root_id TEXT NOT NULL REFERENCES scan_roots(id),
  resource_id TEXT NOT NULL REFERENCES resources(id),
  generation INTEGER NOT NULL,
  PRIMARY KEY(root_id,resource_id));
CREATE INDEX root_resources ON file_roots(resource_id,root_id);
CREATE TABLE workspaces(id TEXT PRIMARY KEY, name TEXT NOT NULL, created_at REAL NOT NULL);
CREATE TABLE workspace_resources(
  workspace_id TEXT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
  resource_id TEXT NOT NULL REFERENCES resources(id),
  added_at REAL NOT NULL,
  PRIMARY KEY(workspace_id,resource_id));
CREATE TABLE activities(
  id TEXT PRIMARY KEY,
  kind TEXT NOT NULL,
  name TEXT NOT NULL,
  resource_id TEXT REFERENCES resources(id),
  at REAL NOT NULL);
CREATE TABLE operations(id TEXT PRIMARY KEY, payload TEXT NOT NULL, result TEXT NOT NULL);
CREATE TABLE search_documents(
  rowid INTEGER PRIMARY KEY,
  entity_id TEXT NOT NULL UNIQUE,
  kind TEXT NOT NULL,
  name TEXT NOT NULL,
  location TEXT NOT NULL);
CREATE INDEX search_documents_name ON search_documents(name,entity_id);
CREATE VIRTUAL TABLE search_tri USING fts5(text, tokenize='trigram');
CREATE VIRTUAL TABLE search_short USING fts5(tokens, detail=none);
PRAGMA user_version=1;
)sql";

constexpr std::string_view kStep1To2 =
    "ALTER TABLE activities ADD COLUMN source TEXT NOT NULL DEFAULT 'app';"
    "ALTER TABLE activities ADD COLUMN file_modified_at REAL;"
    "CREATE INDEX activities_time ON activities(at DESC,id);"
    "CREATE TABLE file_grants(resource_id TEXT PRIMARY KEY REFERENCES resources(id),"
    "active INTEGER NOT NULL DEFAULT 1);"
    "PRAGMA user_version=2;";

constexpr std::string_view kStep2To3 =
    "ALTER TABLE workspaces ADD COLUMN sort_order INTEGER NOT NULL DEFAULT 0; "
    "PRAGMA user_version=3;";

constexpr std::string_view kStep3To4 =
    "ALTER TABLE search_documents ADD COLUMN modified_at REAL;"
    "UPDATE search_documents SET modified_at=(SELECT r.modified_at FROM resources r WHERE "
    "r.id=search_documents.entity_id) WHERE kind<>'workspace';"
    "CREATE INDEX search_documents_modified ON search_documents(modified_at DESC,name,entity_id);"
    "CREATE INDEX search_documents_kind_modified ON "
    "search_documents(kind,modified_at DESC,name,entity_id);"
    "PRAGMA user_version=4;";

constexpr std::string_view kStep4To5 =
    "CREATE TABLE file_locators(resource_id TEXT PRIMARY KEY REFERENCES resources(id) ON DELETE "
    "CASCADE, identity TEXT NOT NULL, bookmark BLOB NOT NULL); PRAGMA user_version=5;";

constexpr std::string_view kStep5To6 =
    "CREATE TABLE root_locators(root_id TEXT PRIMARY KEY REFERENCES scan_roots(id) ON DELETE "
    "CASCADE,identity TEXT NOT NULL,bookmark BLOB,valid INTEGER NOT NULL CHECK(valid IN(0,1)));"
    "CREATE INDEX root_locators_identity ON root_locators(identity);"
    "CREATE TABLE root_aliases(root_id TEXT NOT NULL REFERENCES scan_roots(id) ON DELETE "
    "CASCADE,path TEXT NOT NULL,PRIMARY KEY(root_id,path));"
    "PRAGMA user_version=6;";

constexpr std::string_view kStep6To7Tables =
    "CREATE TABLE activity_origins(activity_id TEXT PRIMARY KEY REFERENCES activities(id) ON "
    "DELETE CASCADE, observed_resource_id TEXT, identity TEXT);"
    "CREATE TABLE activity_root_scopes(activity_id TEXT NOT NULL REFERENCES "
    "activity_origins(activity_id) ON DELETE CASCADE,root_id TEXT NOT NULL REFERENCES "
    "scan_roots(id) ON DELETE CASCADE,root_identity TEXT,relative_path TEXT NOT "
    "NULL,retired_location_valid INTEGER NOT NULL DEFAULT 1 CHECK(retired_location_valid "
    "IN(0,1)),PRIMARY KEY(activity_id,root_id));"
    "CREATE TABLE resource_relinks(event_id TEXT PRIMARY KEY REFERENCES activities(id) ON DELETE "
    "CASCADE,source_resource_id TEXT NOT NULL,merged_resource_id TEXT,previous_identity "
    "TEXT,selected_identity TEXT NOT NULL);"
    "INSERT INTO activity_origins SELECT a.id,NULL,r.identity FROM activities a JOIN resources r "
    "ON r.id=a.resource_id WHERE r.kind='file' AND NOT EXISTS(SELECT 1 FROM activity_origins o "
    "WHERE o.activity_id=a.id);";

// Every {} stands for the path separator.
constexpr std::string_view kScopeBackfillTemplate =
    "INSERT INTO activity_root_scopes(activity_id,root_id,root_identity,relative_path) SELECT "
    "a.activity_id,s.id,l.identity,substr(r.location,length(rtrim(s.path,'{}'))+2) FROM "
    "activity_origins a JOIN activities e ON e.id=a.activity_id JOIN resources r ON "
    "r.id=e.resource_id JOIN file_roots f ON f.resource_id=r.id JOIN scan_roots s ON "
    "s.id=f.root_id LEFT JOIN root_locators l ON l.root_id=s.id WHERE a.observed_resource_id IS "
    "NULL AND s.active=1 AND (l.root_id IS NULL OR l.valid=1) AND "
    "instr(r.location,rtrim(s.path,'{}')||'{}')=1 AND NOT EXISTS(SELECT 1 FROM "
    "activity_root_scopes present WHERE present.activity_id=a.activity_id AND "
    "present.root_id=s.id) AND NOT EXISTS(SELECT 1 FROM scan_exclusions ex WHERE ex.root_id=s.id "
    "AND (r.location=rtrim(s.path,'{}')||'{}'||ex.relative_path OR "
    "instr(r.location,rtrim(s.path,'{}')||'{}'||ex.relative_path||'{}')=1));";

constexpr std::string_view kStep8To11Tables =
    "CREATE TABLE IF NOT EXISTS scratch_notes(id TEXT PRIMARY KEY,text TEXT NOT NULL,pinned "
    "INTEGER NOT NULL CHECK(pinned IN(0,1)),version INTEGER NOT NULL,updated_at REAL NOT "
    "NULL,deleted INTEGER NOT NULL DEFAULT 0 CHECK(deleted IN(0,1)));"
    "CREATE TABLE IF NOT EXISTS document_tracking_policies(root_id TEXT PRIMARY KEY REFERENCES "
    "scan_roots(id),root_identity TEXT NOT NULL,enabled INTEGER NOT NULL CHECK(enabled "
    "IN(0,1)));"
    "CREATE TABLE IF NOT EXISTS document_anchors(resource_id TEXT PRIMARY KEY REFERENCES "
    "resources(id) ON DELETE CASCADE,root_id TEXT NOT NULL REFERENCES scan_roots(id),volume TEXT "
    "NOT NULL,anchor BLOB NOT NULL,bound_identity TEXT NOT NULL,binding_version INTEGER NOT NULL "
    "DEFAULT 0);"
    "CREATE INDEX IF NOT EXISTS document_anchor_lookup ON document_anchors(volume,anchor);"
    "CREATE TABLE IF NOT EXISTS resource_binding_history(id TEXT PRIMARY KEY,resource_id TEXT NOT "
    "NULL REFERENCES resources(id) ON DELETE CASCADE,previous_identity TEXT NOT "
    "NULL,current_identity TEXT NOT NULL,root_id TEXT NOT NULL,anchor BLOB NOT NULL,accepted_at "
    "REAL NOT NULL,policy_version INTEGER NOT NULL);"
    "CREATE INDEX IF NOT EXISTS binding_history_resource ON "
    "resource_binding_history(resource_id,current_identity,previous_identity);"
    "CREATE TABLE IF NOT EXISTS document_tracking_failures(resource_id TEXT PRIMARY KEY "
    "REFERENCES resources(id) ON DELETE CASCADE,error_json TEXT NOT NULL);";

constexpr std::array<std::string_view, 5> kStep8To11Checks = {
    "SELECT id,text,pinned,version,updated_at,deleted FROM scratch_notes LIMIT 0",
    "SELECT root_id,root_identity,enabled FROM document_tracking_policies LIMIT 0",
    "SELECT resource_id,root_id,volume,anchor,bound_identity,binding_version FROM "
    "document_anchors LIMIT 0",
    "SELECT id,resource_id,previous_identity,current_identity,root_id,anchor,accepted_at,"
    "policy_version FROM resource_binding_history LIMIT 0",
    "SELECT resource_id,error_json FROM document_tracking_failures LIMIT 0",
};

// The walks of the searches in name order read search_documents_name_location and
// search_documents_kind_name_location: they hold each document's location beside its name, so the
// substring test of a row the walk passes over reads no table row.
constexpr std::array<std::string_view, 9> kEnsuredIndexes = {
    "CREATE INDEX IF NOT EXISTS activities_resource_kind_time ON "
    "activities(resource_id,kind,at DESC,id DESC)",
    "CREATE INDEX IF NOT EXISTS search_documents_name ON search_documents(name,entity_id)",
    "CREATE INDEX IF NOT EXISTS search_documents_kind_name ON "
    "search_documents(kind,name,entity_id)",
    "CREATE INDEX IF NOT EXISTS activities_file_time ON activities(CASE WHEN "
    "kind='file_modified' AND file_modified_at>0 THEN file_modified_at ELSE at END DESC,id DESC)",
    "CREATE INDEX IF NOT EXISTS resources_location ON resources(location)",
    "CREATE INDEX IF NOT EXISTS workspace_resource_memberships ON "
    "workspace_resources(resource_id,workspace_id)",
    "CREATE INDEX IF NOT EXISTS activities_observed_time ON activities(at DESC,id DESC)",
    "CREATE INDEX IF NOT EXISTS search_documents_name_location ON "
    "search_documents(name,entity_id,location)",
    "CREATE INDEX IF NOT EXISTS search_documents_kind_name_location ON "
    "search_documents(kind,name,entity_id,location)",
};

// Indexes that only speed up reading: each is derived from its table and holds nothing of its
// own. They are ensured on every run after the indexes above, so a database made or restored
// without them works as it is and gains them at its next open.
// - resources in the listing orders (by time, by kind and time, favourites by time);
// - 'opened' activities newest first (the "recent" listing);
// - each resource's activities by the time a file change counts at (a month's activities of one
//   resource, when the calendar counts them again);
// - followed documents' bindings by the identity they gave up (the resources whose lineage holds
//   a file's identity, when the calendar counts a change of that file again);
// - location scopes by location, and activity origins by identity (the overview's candidates
//   when shown activities are rare among the newest);
// - location scopes inside system or build-output folders (the activity noise test); its
//   condition is the noise-folder test over relative_path, made by the same noise_folder_sql as
//   the query's, so that the query can use it.
std::vector<DerivedIndex> derived_indexes() {
    return {
        {"resources_modified_order",
         "CREATE INDEX IF NOT EXISTS resources_modified_order ON resources(modified_at DESC,id)"},
        {"resources_kind_modified_order",
         "CREATE INDEX IF NOT EXISTS resources_kind_modified_order ON "
         "resources(kind,modified_at DESC,id)"},
        {"resources_favorite_modified_order",
         "CREATE INDEX IF NOT EXISTS resources_favorite_modified_order ON "
         "resources(modified_at DESC,id) WHERE favorite=1"},
        {"activities_open_time",
         "CREATE INDEX IF NOT EXISTS activities_open_time ON activities(at DESC,resource_id) "
         "WHERE kind='opened'"},
        {"activities_resource_file_time",
         "CREATE INDEX IF NOT EXISTS activities_resource_file_time ON activities(resource_id,CASE "
         "WHEN kind='file_modified' AND file_modified_at>0 THEN file_modified_at ELSE at END)"},
        {"binding_history_previous",
         "CREATE INDEX IF NOT EXISTS binding_history_previous ON "
         "resource_binding_history(previous_identity)"},
        {"activity_scopes_by_root",
         "CREATE INDEX IF NOT EXISTS activity_scopes_by_root ON "
         "activity_root_scopes(root_id,activity_id)"},
        {"activity_origins_identity",
         "CREATE INDEX IF NOT EXISTS activity_origins_identity ON activity_origins(identity)"},
        {"activity_scopes_in_noise_folders",
         "CREATE INDEX IF NOT EXISTS activity_scopes_in_noise_folders ON "
         "activity_root_scopes(activity_id) WHERE " +
             noise_folder_sql("relative_path")},
    };
}

// The trigram table as the searches read it: its trigrams keep letter case, so that a query asks
// only for the documents that may hold it as written (the searches' substring test is
// case-sensitive). The schema's first version made it without case; the table is derived from
// search_documents and made again from them when its definition differs.
constexpr std::string_view kTrigramTableSql =
    "CREATE VIRTUAL TABLE search_tri USING fts5(text, tokenize='trigram case_sensitive 1')";
constexpr std::string_view kRefillTrigramTableSql =
    "INSERT INTO search_tri(rowid,text) SELECT rowid,name||char(10)||location FROM "
    "search_documents";

// The trigrams of the names alone, with letter case: a search asks it which documents' names may
// hold a query without reading the documents whose location alone holds it.
constexpr std::string_view kNameTableSql =
    "CREATE VIRTUAL TABLE search_names USING fts5(name, tokenize='trigram case_sensitive 1')";
constexpr std::string_view kRefillNameTableSql =
    "INSERT INTO search_names(rowid,name) SELECT rowid,name FROM search_documents";

// A full-text table derived from search_documents: its name, its definition and the statement
// that fills it.
struct DerivedFullTextTable {
    std::string_view name;
    std::string_view definition;
    std::string_view refill;
};

constexpr std::array<DerivedFullTextTable, 2> kDerivedFullTextTables = {{
    {"search_tri", kTrigramTableSql, kRefillTrigramTableSql},
    {"search_names", kNameTableSql, kRefillNameTableSql},
}};

// Compiles `sql` without running it; a missing table or column fails.
Status compile_only(Connection& connection, std::string_view sql) {
    FC_TRY(const auto statement, connection.prepare(sql));
    return {};
}

Status step_6_to_7(Connection& connection) {
    FC_TRY_VOID(connection.exec(kStep6To7Tables));
    FC_TRY_VOID(connection.exec(with_path_separator(kScopeBackfillTemplate)));
    return connection.exec("PRAGMA user_version=7;");
}

Result<bool> has_retired_flag(Connection& connection) {
    FC_TRY(auto probe, connection.prepare("SELECT EXISTS(SELECT 1 FROM "
                                          "pragma_table_info('activity_root_scopes') WHERE "
                                          "name='retired_location_valid')"));
    FC_TRY(const auto row, first_row(std::move(probe)));
    if (!row)
        return fail(database_error());
    return row->get_bool(0);
}

Status step_7_to_8(Connection& connection) {
    FC_TRY_VOID(compile_only(connection,
                             "SELECT activity_id,root_id,root_identity,relative_path "
                             "FROM activity_root_scopes LIMIT 0"));
    FC_TRY(const bool has_column, has_retired_flag(connection));
    if (!has_column) {
        FC_TRY_VOID(connection.exec(
            "ALTER TABLE activity_root_scopes ADD COLUMN retired_location_valid INTEGER NOT NULL "
            "DEFAULT 1 CHECK(retired_location_valid IN(0,1));"
            "UPDATE activity_root_scopes SET retired_location_valid=0;"));
    }
    return connection.exec("PRAGMA user_version=8;");
}

Status step_8_to_11(Connection& connection) {
    FC_TRY_VOID(connection.exec(kStep8To11Tables));
    for (const auto check : kStep8To11Checks) {
        FC_TRY_VOID(compile_only(connection, check));
    }
    return connection.exec("PRAGMA user_version=11;");
}

// The body of the step that starts from `version`, run inside its transaction.
Status run_step_body(Connection& connection, uint32_t version) {
    switch (version) {
        case 0:
            return connection.exec(kBaseSchema);
        case 1:
            return connection.exec(kStep1To2);
        case 2:
            return connection.exec(kStep2To3);
        case 3:
            return connection.exec(kStep3To4);
        case 4:
            return connection.exec(kStep4To5);
        case 5:
            return connection.exec(kStep5To6);
        case 6:
            return step_6_to_7(connection);
        case 7:
            return step_7_to_8(connection);
        default:
            return step_8_to_11(connection);  // 8, 9 and 10
    }
}

// The version refused or accepted as it stands; whether a step must still run.
Result<bool> needs_step(uint32_t version, uint32_t target) {
    if (version > kSchemaVersion)
        return fail(unsupported_data_version_error());
    return version < target && version < kSchemaVersion;
}

// One step as one transaction; on failure it rolls back and earlier steps stay committed. The
// version is read again inside the transaction, which excludes every other writer: when another
// connection (another process) committed this step meanwhile, nothing runs and the caller reads
// the new version.
Status run_step(Connection& connection, uint32_t version_seen, uint32_t target) {
    FC_TRY(auto transaction, Transaction::begin(connection, Transaction::Kind::Immediate));
    FC_TRY(const uint32_t version, read_user_version(connection));
    if (version != version_seen)
        return {};  // rolled back; the loop reads the version again
    FC_TRY(const bool step, needs_step(version, target));
    if (!step)
        return {};
    FC_TRY_VOID(run_step_body(connection, version));
    return transaction.commit();
}

Result<bool> has_current_table(Connection& connection, const DerivedFullTextTable& table) {
    FC_TRY(const auto row,
           first_row(connection, "SELECT sql FROM sqlite_schema WHERE name=?", table.name));
    if (!row)
        return false;
    FC_TRY(const auto sql, row->get_optional_text(0));
    return sql == table.definition;
}

// Makes the table again when it is missing or its definition is not the current one, in one
// transaction that excludes other writers (another process may have made it meanwhile).
Status ensure_full_text_table(Connection& connection, const DerivedFullTextTable& table) {
    FC_TRY(const bool current, has_current_table(connection, table));
    if (current)
        return {};
    FC_TRY(auto transaction, Transaction::begin(connection, Transaction::Kind::Immediate));
    FC_TRY(const bool made_meanwhile, has_current_table(connection, table));
    if (made_meanwhile)
        return {};
    FC_TRY_VOID(connection.exec("DROP TABLE IF EXISTS " + std::string(table.name)));
    FC_TRY_VOID(connection.exec(table.definition));
    FC_TRY_VOID(connection.exec(table.refill));
    return transaction.commit();
}

}  // namespace

Result<uint32_t> read_user_version(Connection& connection) {
    FC_TRY(auto statement, connection.prepare("PRAGMA user_version"));
    FC_TRY(const auto row, first_row(std::move(statement)));
    if (!row)
        return fail(database_error());
    return row->get_u32(0);
}

AppError unsupported_data_version_error() {
    return AppError::make("unsupported_data_version", "数据由较新版本创建，请使用匹配的程序",
                          "This data was created by a newer version. Use a matching app version.");
}

Status migrate_to(Connection& connection, uint32_t target) {
    for (;;) {
        FC_TRY(const uint32_t version, read_user_version(connection));
        FC_TRY(const bool step, needs_step(version, target));
        if (!step)
            return {};
        FC_TRY_VOID(run_step(connection, version, target));
    }
}

Status migrate(Connection& connection) {
    FC_TRY_VOID(migrate_to(connection, kSchemaVersion));
    for (const auto sql : kEnsuredIndexes) {
        FC_TRY_VOID(connection.exec(sql));
    }
    for (const auto& index : derived_indexes()) {
        FC_TRY_VOID(connection.exec(index.sql));
    }
    for (const auto& table : kDerivedFullTextTables) {
        FC_TRY_VOID(ensure_full_text_table(connection, table));
    }
    return {};
}

std::vector<std::string_view> derived_index_names() {
    std::vector<std::string_view> names;
    for (const auto& index : derived_indexes())
        names.push_back(index.name);
    return names;
}

}  // namespace ferncrest::core
