// Building databases of older schema versions, and describing a database's schema, for the
// migration and start-up tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/store/migrations.h"
#include "core/store/store.h"
#include "tests/support/db_helpers.h"

namespace ferncrest::testing {

// Brings the (new or empty) database at `path` to `version` by the real version steps. Versions
// 9 and 10 have no step of their own: the database is taken to 8 and its version set by hand.
inline void build_database_at(const std::string& path, uint32_t version) {
    // An ASSERT that fails in this helper returns from the helper only, so a caller that must stop
    // has to check for a fatal failure itself.
    auto connection = core::open_connection(path);
    ASSERT_TRUE(connection);
    // Version 5 is migrated to 5, while 10 is migrated to 8 and only gets its number below. A
    // database marked 9 or 10 therefore still has just the tables of 8 until insert_sample_rows
    // adds scratch_notes.
    ASSERT_TRUE(core::migrate_to(*connection, version < 8 ? version : 8));
    if (version > 8) {
        ASSERT_TRUE(connection->exec("PRAGMA user_version=" + std::to_string(version)));
    }
    ASSERT_EQ(core::read_user_version(*connection).value(), version);
}

// The tables of version 7 as the step to 7 made them before the retired flag of
// activity_root_scopes existed (the step to 8 adds it), and the version set to 7; run on a
// database of version 6.
inline constexpr const char* kVersion7BeforeTheRetiredFlag =
    "CREATE TABLE activity_origins(activity_id TEXT PRIMARY KEY REFERENCES activities(id) "
    "ON DELETE CASCADE, observed_resource_id TEXT, identity TEXT);"
    "CREATE TABLE activity_root_scopes(activity_id TEXT NOT NULL REFERENCES "
    "activity_origins(activity_id) ON DELETE CASCADE,root_id TEXT NOT NULL REFERENCES "
    "scan_roots(id) ON DELETE CASCADE,root_identity TEXT,relative_path TEXT NOT NULL,"
    "PRIMARY KEY(activity_id,root_id));"
    "CREATE TABLE resource_relinks(event_id TEXT PRIMARY KEY REFERENCES activities(id) ON "
    "DELETE CASCADE,source_resource_id TEXT NOT NULL,merged_resource_id TEXT,"
    "previous_identity TEXT,selected_identity TEXT NOT NULL);"
    "PRAGMA user_version=7;";

// Rows in every table that exists at `version`; the one locator points at a missing folder and
// is stored invalid already, so that opening changes no counter.
inline void insert_sample_rows(core::Connection& c, uint32_t version) {
    // An UPDATE that matches no row still succeeds, so both keys have to be in settings already.
    // sample_summary prints every key with its value, which makes a counter that moved visible as
    // something other than revision=7.
    run_sql(c, "UPDATE settings SET value=7 WHERE key='revision'");
    run_sql(c, "UPDATE settings SET value=3 WHERE key='permission_version'");
    // Parents go in before the rows that refer to them: the root and the file come before
    // file_roots, the activity before its origin. With foreign keys enforced, another order would
    // be refused.
    run_sql(c, "INSERT INTO scan_roots(id,path,active) VALUES('root1','/lib',1)");
    // The file has an identity and the web entry has NULL, so both sides of the partial unique
    // index on identity are present. The later rows refer to 'f1' and repeat its identity, so a
    // change here has to be carried through them.
    run_sql(c,
            "INSERT INTO resources(id,kind,name,location,identity,modified_at,size,status,favorite,"
            "created_at) VALUES('f1','file','a.txt','/lib/a.txt','win:1:[1]:1',1000,5,'available',"
            "0,10),('w1','web','Site','https://e.x',NULL,0,0,'available',1,11)");
    // An INSERT without a column list needs one value for each column the table has at this
    // version. Where columns are named, as for workspaces below, a column that a later version
    // adds takes its default instead.
    run_sql(c, "INSERT INTO file_roots VALUES('root1','f1',1)");
    run_sql(c, "INSERT INTO workspaces(id,name,created_at) VALUES('ws1','Work',12)");
    run_sql(c, "INSERT INTO workspace_resources VALUES('ws1','f1',13)");
    run_sql(c,
            "INSERT INTO activities(id,kind,name,resource_id,at) VALUES('a1','file_added',"
            "'a.txt','f1',14)");
    run_sql(c, "INSERT INTO operations VALUES('op1','{}','{}')");
    // The rowid is left for SQLite to assign.
    run_sql(c,
            "INSERT INTO search_documents(entity_id,kind,name,location) VALUES('f1','file',"
            "'a.txt','/lib/a.txt')");
    // The guards from here on add up: version 6 gets the grant, the file locator, the root locator
    // and the alias, but no activity origin.
    if (version >= 2)
        run_sql(c, "INSERT INTO file_grants VALUES('f1',1)");
    if (version >= 5)
        run_sql(c, "INSERT INTO file_locators VALUES('f1','win:1:[1]:1',x'01')");
    if (version >= 6) {
        run_sql(c, "INSERT INTO root_locators VALUES('root1','win:root',NULL,0)");
        run_sql(c, "INSERT INTO root_aliases VALUES('root1','/alias')");
    }
    if (version >= 7) {
        // The origin has to exist before the scope row below, whose activity_id refers to
        // activity_origins and not to activities directly.
        run_sql(c, "INSERT INTO activity_origins VALUES('a1',NULL,'win:1:[1]:1')");
        // Naming the columns leaves out retired_location_valid, so the same statement works on a
        // version 7 table made without that column and on one that has it with its default.
        run_sql(c,
                "INSERT INTO activity_root_scopes(activity_id,root_id,root_identity,"
                "relative_path) VALUES('a1','root1','win:root','a.txt')");
    }
    // No version step has made this table for a database built as 9 or 10, so it is created here.
    // A plain CREATE TABLE fails when the table exists, so these rows can be inserted only once
    // per database.
    if (version >= 9) {
        ASSERT_TRUE(
            c.exec("CREATE TABLE scratch_notes(id TEXT PRIMARY KEY,text TEXT NOT NULL,"
                   "pinned INTEGER NOT NULL CHECK(pinned IN(0,1)),version INTEGER NOT "
                   "NULL,updated_at REAL NOT NULL,deleted INTEGER NOT NULL DEFAULT 0 "
                   "CHECK(deleted IN(0,1)))"));
        run_sql(c,
                "INSERT INTO scratch_notes(id,text,pinned,version,updated_at) "
                "VALUES('n1','note',0,1,15)");
    }
}

// The sample rows, as one text per table that holds them.
inline std::string sample_summary(core::Connection& c, uint32_t version) {
    // The subquery hands the rows over in key order, so the text does not depend on how they are
    // stored: permission_version=3 comes before revision=7.
    std::string out = query_text(c,
                                 "SELECT group_concat(key||'='||value) FROM (SELECT * FROM "
                                 "settings ORDER BY key)");
    // Table names cannot be bound, so they are joined into the query from this fixed list. The
    // sample rows give "|scan_roots=1|resources=2|file_roots=1" and so on.
    for (const char* table :
         {"scan_roots", "resources", "file_roots", "workspaces", "workspace_resources",
          "activities", "operations", "search_documents"}) {
        out += std::string("|") + table + "=" +
               std::to_string(query_int(c, std::string("SELECT count(*) FROM ") + table));
    }
    // Joining with || yields NULL as soon as one part is NULL, so every column named here has to
    // be set on the sample file.
    out += "|" + query_text(c,
                            "SELECT name||','||location||','||identity||','||modified_at FROM "
                            "resources WHERE id='f1'");
    // To compare summaries from before and after a migration, pass the version the rows were
    // inserted at both times. The new version would add parts that the first text does not have.
    if (version >= 2)
        out += "|grants=" + std::to_string(query_int(c, "SELECT count(*) FROM file_grants"));
    // Identity and valid flag are joined without a separator, so the sample row reads "win:root0";
    // a locator that became valid would end in 1.
    if (version >= 6)
        out += "|" + query_text(c, "SELECT identity||valid FROM root_locators");
    if (version >= 7)
        out += "|" + query_text(c, "SELECT relative_path FROM activity_root_scopes");
    if (version >= 9)
        out += "|" + query_text(c, "SELECT text FROM scratch_notes");
    return out;
}

// A database at `version` (by build_database_at) holding the sample rows; returns their summary.
inline std::string build_sample_database(const std::string& path, uint32_t version) {
    build_database_at(path, version);
    // The connection is moved out of the temporary result, so this function owns it and uses it
    // for both inserting and reading back.
    auto c = std::move(core::open_connection(path).value());
    insert_sample_rows(c, version);
    // The summary is read from the database and not put together from the constants, so it holds
    // the values in the form SQLite stored them.
    return sample_summary(c, version);
}

// Each table's columns as "name:type:notnull:default:pk", in order; each named index of the
// schema as "table ON-clause" (with "UNIQUE " in front for a unique one); and the names of the
// derived indexes that `migrate` adds. Full-text shadow tables and automatic indexes are left out.
struct SchemaDescription {
    // Column order is part of the comparison: the same columns in another order make two
    // descriptions differ.
    std::map<std::string, std::vector<std::string>> tables;
    std::map<std::string, std::string> indexes;
    // Only names are kept, so a derived index with a changed definition still compares equal.
    std::set<std::string> derived_indexes;
    // All three members are compared whole, so an extra table, column or index breaks equality
    // just as a missing one does.
    bool operator==(const SchemaDescription&) const = default;
};

// Lists the tables from sqlite_master, reads the columns of each through a second statement, then
// sorts the indexes into named and derived ones. The result is meant to be compared with
// expected_schema. Checks are EXPECT because ASSERT needs a function that returns void.
inline SchemaDescription describe_schema(core::Connection& connection) {
    SchemaDescription out;
    // A full-text shadow table is left out only if its name has one of the prefixes and its stored
    // SQL quotes the name after CREATE TABLE. An ordinary table such as search_names_x, created
    // unquoted, is still listed, and so is search_tri itself, which has nothing after the prefix.
    auto tables = connection.prepare(
        "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' AND NOT "
        "((name LIKE 'search_tri_%' OR name LIKE 'search_short_%' OR name LIKE 'search_names_%') "
        "AND sql LIKE 'CREATE TABLE "
        "''%') ORDER BY name");
    EXPECT_TRUE(tables);
    while ((*tables)->step().value()) {
        const std::string table = (*tables)->get_text(0).value();
        auto columns = connection.prepare(
            "SELECT name,type,\"notnull\",ifnull(dflt_value,''),pk FROM pragma_table_info(?) "
            "ORDER BY cid");
        EXPECT_TRUE(columns);
        EXPECT_TRUE((*columns)->bind(1, table));
        auto& list = out.tables[table];
        while ((*columns)->step().value()) {
            const auto& c = **columns;
            // A default is kept as SQL text with its quotes, giving "scan_state:TEXT:1:'idle':0".
            // A full-text column has no type, giving "text::0::0".
            list.push_back(c.get_text(0).value() + ":" + c.get_text(1).value() + ":" +
                           std::to_string(c.get_int64(2).value()) + ":" + c.get_text(3).value() +
                           ":" + std::to_string(c.get_int64(4).value()));
        }
    }
    // Indexes that SQLite makes itself for PRIMARY KEY and UNIQUE have NULL as their sql, which is
    // how they are left out.
    auto indexes = connection.prepare(
        "SELECT name,tbl_name,sql FROM sqlite_master WHERE type='index' AND sql IS NOT NULL");
    EXPECT_TRUE(indexes);
    const auto derived = core::derived_index_names();
    while ((*indexes)->step().value()) {
        const auto& row = **indexes;
        const std::string name = row.get_text(0).value();
        if (std::find(derived.begin(), derived.end(), name) != derived.end()) {
            out.derived_indexes.insert(name);
            continue;
        }
        const std::string sql = row.get_text(2).value();
        // "CREATE UNIQUE INDEX active_file_identity ON resources(identity) WHERE ..." becomes
        // "UNIQUE resources(identity) WHERE ...": the 4 skips " ON " itself. The rest is compared
        // as text, so spacing and letter case in the CREATE statement count.
        const auto on = sql.find(" ON ");
        const bool unique = sql.rfind("CREATE UNIQUE", 0) == 0;
        out.indexes[name] =
            (unique ? "UNIQUE " : "") + (on == std::string::npos ? sql : sql.substr(on + 4));
    }
    return out;
}

// The schema of version 11.
inline SchemaDescription expected_schema() {
    SchemaDescription s;
    // A schema change has to be entered here too, with columns in table order. A column added by
    // ALTER TABLE goes last, as retired_location_valid does in activity_root_scopes.
    s.tables = {
        {"settings", {"key:TEXT:0::1", "value:INTEGER:1::0"}},
        {"scan_roots",
         {"id:TEXT:0::1", "path:TEXT:1::0", "active:INTEGER:1::0", "paused:INTEGER:1:0:0",
          "generation:INTEGER:1:0:0", "scan_state:TEXT:1:'idle':0", "scanned:INTEGER:1:0:0",
          "failures:INTEGER:1:0:0"}},
        {"scan_exclusions", {"root_id:TEXT:1::1", "relative_path:TEXT:1::2"}},
        {"resources",
         {"id:TEXT:0::1", "kind:TEXT:1::0", "name:TEXT:1::0", "location:TEXT:1::0",
          "identity:TEXT:0::0", "modified_at:REAL:1:0:0", "size:REAL:1:0:0",
          "status:TEXT:1:'available':0", "favorite:INTEGER:1:0:0", "created_at:REAL:1::0"}},
        {"file_roots", {"root_id:TEXT:1::1", "resource_id:TEXT:1::2", "generation:INTEGER:1::0"}},
        {"workspaces",
         {"id:TEXT:0::1", "name:TEXT:1::0", "created_at:REAL:1::0", "sort_order:INTEGER:1:0:0"}},
        {"workspace_resources",
         {"workspace_id:TEXT:1::1", "resource_id:TEXT:1::2", "added_at:REAL:1::0"}},
        {"activities",
         {"id:TEXT:0::1", "kind:TEXT:1::0", "name:TEXT:1::0", "resource_id:TEXT:0::0",
          "at:REAL:1::0", "source:TEXT:1:'app':0", "file_modified_at:REAL:0::0"}},
        {"operations", {"id:TEXT:0::1", "payload:TEXT:1::0", "result:TEXT:1::0"}},
        {"search_documents",
         {"rowid:INTEGER:0::1", "entity_id:TEXT:1::0", "kind:TEXT:1::0", "name:TEXT:1::0",
          "location:TEXT:1::0", "modified_at:REAL:0::0"}},
        {"search_tri", {"text::0::0"}},
        {"search_short", {"tokens::0::0"}},
        {"search_names", {"name::0::0"}},
        {"file_grants", {"resource_id:TEXT:0::1", "active:INTEGER:1:1:0"}},
        {"file_locators", {"resource_id:TEXT:0::1", "identity:TEXT:1::0", "bookmark:BLOB:1::0"}},
        {"root_locators",
         {"root_id:TEXT:0::1", "identity:TEXT:1::0", "bookmark:BLOB:0::0", "valid:INTEGER:1::0"}},
        {"root_aliases", {"root_id:TEXT:1::1", "path:TEXT:1::2"}},
        {"activity_origins",
         {"activity_id:TEXT:0::1", "observed_resource_id:TEXT:0::0", "identity:TEXT:0::0"}},
        {"activity_root_scopes",
         {"activity_id:TEXT:1::1", "root_id:TEXT:1::2", "root_identity:TEXT:0::0",
          "relative_path:TEXT:1::0", "retired_location_valid:INTEGER:1:1:0"}},
        {"resource_relinks",
         {"event_id:TEXT:0::1", "source_resource_id:TEXT:1::0", "merged_resource_id:TEXT:0::0",
          "previous_identity:TEXT:0::0", "selected_identity:TEXT:1::0"}},
        {"scratch_notes",
         {"id:TEXT:0::1", "text:TEXT:1::0", "pinned:INTEGER:1::0", "version:INTEGER:1::0",
          "updated_at:REAL:1::0", "deleted:INTEGER:1:0:0"}},
        {"document_tracking_policies",
         {"root_id:TEXT:0::1", "root_identity:TEXT:1::0", "enabled:INTEGER:1::0"}},
        {"document_anchors",
         {"resource_id:TEXT:0::1", "root_id:TEXT:1::0", "volume:TEXT:1::0", "anchor:BLOB:1::0",
          "bound_identity:TEXT:1::0", "binding_version:INTEGER:1:0:0"}},
        {"resource_binding_history",
         {"id:TEXT:0::1", "resource_id:TEXT:1::0", "previous_identity:TEXT:1::0",
          "current_identity:TEXT:1::0", "root_id:TEXT:1::0", "anchor:BLOB:1::0",
          "accepted_at:REAL:1::0", "policy_version:INTEGER:1::0"}},
        {"document_tracking_failures", {"resource_id:TEXT:0::1", "error_json:TEXT:1::0"}},
    };
    // Each text has to match the part after ON in the stored statement character for character;
    // "activities(at DESC, id)" with a space would not equal the entry below.
    s.indexes = {
        {"active_file_identity", "UNIQUE resources(identity) WHERE identity IS NOT NULL"},
        {"root_resources", "file_roots(resource_id,root_id)"},
        {"search_documents_name", "search_documents(name,entity_id)"},
        {"activities_time", "activities(at DESC,id)"},
        {"search_documents_modified", "search_documents(modified_at DESC,name,entity_id)"},
        {"search_documents_kind_modified",
         "search_documents(kind,modified_at DESC,name,entity_id)"},
        {"root_locators_identity", "root_locators(identity)"},
        {"document_anchor_lookup", "document_anchors(volume,anchor)"},
        {"binding_history_resource",
         "resource_binding_history(resource_id,current_identity,previous_identity)"},
        {"activities_resource_kind_time", "activities(resource_id,kind,at DESC,id DESC)"},
        {"search_documents_kind_name", "search_documents(kind,name,entity_id)"},
        {"activities_file_time",
         "activities(CASE WHEN kind='file_modified' AND file_modified_at>0 THEN file_modified_at "
         "ELSE at END DESC,id DESC)"},
        {"resources_location", "resources(location)"},
        {"workspace_resource_memberships", "workspace_resources(resource_id,workspace_id)"},
        {"activities_observed_time", "activities(at DESC,id DESC)"},
        {"search_documents_name_location", "search_documents(name,entity_id,location)"},
        {"search_documents_kind_name_location", "search_documents(kind,name,entity_id,location)"},
    };
    // The names come from the same list that describe_schema sorts by, so a new derived index
    // needs no entry here, and one absent from the database shows up as a difference between the
    // sets.
    for (const auto name : core::derived_index_names())
        s.derived_indexes.emplace(name);
    return s;
}

}  // namespace ferncrest::testing
