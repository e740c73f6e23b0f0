/*
 * Runs the schema migrations on real SQLite files and compares the outcome with the expected
 * schema and with the rows put in beforehand. Most tests build a database at an older version,
 * fill it through one connection, close that, and migrate through another. Further tests interrupt
 * a migration at its writes and syncs, or let several connections migrate one file at once. They
 * rest on one rule: a step commits together with its version number or leaves nothing behind, so a
 * later run can go on from the version it finds.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/store/migrations.h"
#include "core/store/store.h"
#include "tests/support/db_helpers.h"
#include "tests/support/schema_helpers.h"
#include "tests/support/sqlite_faults.h"
#include "tests/support/temp_dir.h"

namespace ferncrest::core {
namespace {

using ferncrest::testing::build_database_at;
using ferncrest::testing::build_sample_database;
using ferncrest::testing::describe_schema;
using ferncrest::testing::expected_schema;
using ferncrest::testing::kVersion7BeforeTheRetiredFlag;
using ferncrest::testing::query_int;
using ferncrest::testing::query_text;
using ferncrest::testing::run_sql;
using ferncrest::testing::sample_summary;

// Gives each test a database file of its own. The helpers that inspect it open a new connection
// for each call, so they see what was committed and not what another connection still holds in an
// open transaction.
class MigrationsTest : public ::testing::Test {
  protected:
    Connection connect() { return std::move(open_connection(path_).value()); }
    uint32_t version() {
        auto c = connect();
        return read_user_version(c).value();
    }
    bool has_table(const std::string& name) {
        auto c = connect();
        return query_int(c, "SELECT count(*) FROM sqlite_master WHERE type='table' AND name='" +
                                name + "'") == 1;
    }
    bool has_column(const std::string& table, const std::string& column) {
        auto c = connect();
        return query_int(c, "SELECT count(*) FROM pragma_table_info('" + table + "') WHERE name='" +
                                column + "'") == 1;
    }

    // `dir_` must stay above `path_`: members are initialized in this order, and the path is made
    // from the folder.
    ferncrest::testing::TempDir dir_;
    std::string path_ = dir_.file("ferncrest.sqlite3");
};

TEST_F(MigrationsTest, NewDatabaseGetsTheWholeSchemaAndZeroCounters) {
    auto c = connect();
    ASSERT_TRUE(migrate(c));
    EXPECT_EQ(read_user_version(c).value(), 11u);
    const auto schema = describe_schema(c);
    // The fixed counts stand beside the full comparison, so a table or index added to both the
    // steps and the expected schema still has to be acknowledged here.
    EXPECT_EQ(schema.tables.size(), 25u);
    EXPECT_EQ(schema.indexes.size(), 17u);
    EXPECT_EQ(schema, expected_schema());
    // The two rows are the `revision` and `permission_version` counters read below.
    EXPECT_EQ(query_int(c, "SELECT count(*) FROM settings"), 2);
    EXPECT_EQ(read_setting(c, "revision").value(), 0u);
    EXPECT_EQ(read_setting(c, "permission_version").value(), 0u);

    // Running again on version 11 changes nothing and recreates a dropped secondary index.
    ASSERT_TRUE(c.exec("DROP INDEX resources_location"));
    ASSERT_TRUE(migrate(c));
    EXPECT_EQ(describe_schema(c), expected_schema());
    // Still two rows: a second run must not insert the counters again.
    EXPECT_EQ(query_int(c, "SELECT count(*) FROM settings"), 2);
}

TEST_F(MigrationsTest, EveryOlderVersionEndsWithTheSameSchema) {
    // Version 0 is an empty file, and 10 is the last version before the current one. Each round
    // has its own folder, so no version inherits tables from the round before.
    for (uint32_t from = 0; from <= 10; ++from) {
        SCOPED_TRACE("from version " + std::to_string(from));
        ferncrest::testing::TempDir dir;
        const std::string path = dir.file("db.sqlite3");
        build_database_at(path, from);
        if (from == 9 || from == 10) {
            // Versions 9 and 10 may already hold some of the tables of 11.
            auto c = std::move(open_connection(path).value());
            ASSERT_TRUE(c.exec(
                "CREATE TABLE scratch_notes(id TEXT PRIMARY KEY,text TEXT NOT NULL,pinned INTEGER "
                "NOT NULL CHECK(pinned IN(0,1)),version INTEGER NOT NULL,updated_at REAL NOT "
                "NULL,deleted INTEGER NOT NULL DEFAULT 0 CHECK(deleted IN(0,1)))"));
        }
        auto c = std::move(open_connection(path).value());
        ASSERT_TRUE(migrate(c));
        EXPECT_EQ(read_user_version(c).value(), 11u);
        EXPECT_EQ(describe_schema(c), expected_schema());
    }
}

// The trigram table keeps letter case, so that a query asks only for the documents that may hold
// it as written. A library whose table ignores case (made by an older build) gets the table
// again with every document, at its next migrate, and only then.
TEST_F(MigrationsTest, TheTrigramTableIsMadeAgainWithLetterCase) {
    auto c = connect();
    ASSERT_TRUE(migrate(c));
    ASSERT_TRUE(
        c.exec("DROP TABLE search_tri; CREATE VIRTUAL TABLE search_tri USING fts5(text, "
               "tokenize='trigram');"
               "INSERT INTO search_documents(rowid,entity_id,kind,name,location) VALUES"
               "(1,'a','file','Report.txt','/d/Report.txt'),(2,'b','file','report.txt','/d/x'),"
               "(3,'c','web','Page','https://e.x/REPORT');"
               "INSERT INTO search_tri(rowid,text) SELECT rowid,name||char(10)||location FROM "
               "search_documents;"));
    // Returns the matching rowids in order, joined by commas, or an empty text for no match, where
    // `group_concat` alone would give NULL. The double quotes make the phrase an FTS5 string;
    // without them the "." and "/" in "e.x/R" would be syntax errors.
    const auto hits = [&](const std::string& phrase) {
        return query_text(c,
                          "SELECT coalesce(group_concat(rowid),'') FROM (SELECT rowid FROM "
                          "search_tri WHERE search_tri MATCH '\"" +
                              phrase + "\"' ORDER BY rowid)");
    };
    // The trigram tokenizer ignores case by default, so "Report" finds the name in row 1,
    // "report.txt" in row 2 and "REPORT" in the location of row 3.
    ASSERT_EQ(hits("Report"), "1,2,3");
    ASSERT_TRUE(migrate(c));
    // After the migration each spelling finds just its own row, which also shows that all three
    // documents were put back.
    EXPECT_EQ(hits("Report"), "1");
    EXPECT_EQ(hits("report"), "2");
    EXPECT_EQ(hits("REPORT"), "3");
    // This phrase lies in the location and runs across punctuation, so the rebuilt text must still
    // hold the location as well as the name.
    EXPECT_EQ(hits("e.x/R"), "3");
    const std::string definition =
        query_text(c, "SELECT sql FROM sqlite_schema WHERE name='search_tri'");
    EXPECT_NE(definition.find("case_sensitive 1"), std::string::npos);

    // Made once: another migrate leaves the table and its rows as they are.
    run_sql(c, "DELETE FROM search_tri WHERE rowid=3");
    ASSERT_TRUE(migrate(c));
    // A rebuild would have copied row 3 from `search_documents` again and made this "3".
    EXPECT_EQ(hits("REPORT"), "");
}

// The step that adds `modified_at` to the search documents must fill it from the resource with the
// same id. "f" and "w" have such a resource; "ws" is a workspace and "gone" has no row left, so
// both must stay NULL and not become 0.
TEST_F(MigrationsTest, Step3To4GivesDocumentsTheirResourceTime) {
    build_database_at(path_, 3);
    {
        auto c = connect();
        run_sql(c,
                "INSERT INTO resources(id,kind,name,location,modified_at,created_at) VALUES"
                "('f','file','a.txt','/d/a.txt',1234.5,1),('w','web','Site','https://e.x',99,1)");
        run_sql(c, "INSERT INTO workspaces(id,name,created_at) VALUES('ws','Work',1)");
        run_sql(c,
                "INSERT INTO search_documents(entity_id,kind,name,location) VALUES"
                "('f','file','a.txt','/d/a.txt'),('w','web','Site','https://e.x'),"
                "('ws','workspace','Work',''),('gone','file','old','/d/old')");
    }
    auto c = connect();
    ASSERT_TRUE(migrate(c));
    struct Case {
        const char* entity;
        const char* modified_at;
    };
    for (const auto& e :
         {Case{"f", "1234.5"}, Case{"w", "99.0"}, Case{"ws", "NULL"}, Case{"gone", "NULL"}}) {
        // The CASE keeps NULL apart, because SQLite's `printf` would show it as 0.0. One fixed
        // decimal makes 99 read "99.0".
        EXPECT_EQ(query_text(c, std::string("SELECT CASE WHEN modified_at IS NULL THEN NULL ELSE "
                                            "printf('%.1f',modified_at) END FROM search_documents "
                                            "WHERE entity_id='") +
                                    e.entity + "'"),
                  e.modified_at)
            << e.entity;
    }
}

// The step to version 7 records, for activities that already exist, the file identity and the
// place under each scan root. The rows below set up one reason at a time for a scope to be written
// or left out; the two lists at the end show which activities pass.
TEST_F(MigrationsTest, Step6To7BackfillsOriginsAndLocationScopes) {
    build_database_at(path_, 6);
    {
        auto c = connect();
        // B lies inside A, C only shares the letters of A's path, D is inactive, and E ends in a
        // slash.
        run_sql(c,
                "INSERT INTO scan_roots(id,path,active) VALUES('A','/lib',1),('B','/lib/inner',1),"
                "('C','/lib2',1),('D','/off',0),('E','/tr/',1)");
        // A has a valid locator and C an invalid one. B, D and E have none.
        run_sql(c,
                "INSERT INTO root_locators(root_id,identity,bookmark,valid) VALUES"
                "('A','id-A',NULL,1),('C','id-C',NULL,0)");
        run_sql(c, "INSERT INTO scan_exclusions(root_id,relative_path) VALUES('B','skip')");
        // f2 lies in the folder that B excludes, and f5 is that folder's own path. f6 is in
        // "/libx", which begins with "/lib" as text but isn't inside it.
        run_sql(c,
                "INSERT INTO resources(id,kind,name,location,identity,created_at) VALUES"
                "('f1','file','a.txt','/lib/inner/a.txt','i1',1),"
                "('f2','file','b.txt','/lib/inner/skip/b.txt','i2',1),"
                "('f3','file','c.txt','/lib2/c.txt','i3',1),"
                "('f4','file','d.txt','/off/d.txt','i4',1),"
                "('f5','file','skip','/lib/inner/skip',NULL,1),"
                "('f6','file','e.txt','/libx/e.txt','i6',1),"
                "('f7','file','x','/tr/x','i7',1),"
                "('w1','web','Site','https://e.x',NULL,1)");
        // f6 is linked to A although its path lies outside A, so the link alone must not be enough
        // for a scope.
        run_sql(c,
                "INSERT INTO file_roots(root_id,resource_id,generation) VALUES"
                "('A','f1',0),('B','f1',0),('A','f2',0),('B','f2',0),('C','f3',0),('D','f4',0),"
                "('A','f5',0),('B','f5',0),('A','f6',0),('E','f7',0)");
        // a8 belongs to a web link and a9 to no resource at all, so neither has a file to
        // describe.
        run_sql(c,
                "INSERT INTO activities(id,kind,name,resource_id,at) VALUES"
                "('a1','file_added','a',"
                "'f1',1),('a2','file_added','b','f2',1),('a3','file_added','c','f3',1),"
                "('a4','file_added','d','f4',1),('a5','file_added','s','f5',1),"
                "('a6','file_added','e','f6',1),('a7','file_added','x','f7',1),"
                "('a8','web_added','w','w1',1),('a9','note','n',NULL,1)");
    }
    auto c = connect();
    ASSERT_TRUE(migrate(c));

    auto origins = c.prepare(
        "SELECT activity_id||'|'||ifnull(observed_resource_id,'NULL')||'|'||ifnull(identity,"
        "'NULL') FROM activity_origins ORDER BY activity_id");
    std::vector<std::string> got;
    while ((*origins)->step().value())
        got.push_back((*origins)->get_text(0).value());
    // The seven file activities get an origin; a8 and a9 get none. The identity comes from the
    // resource, so a5 has NULL like f5, and the observed resource stays NULL in each row.
    EXPECT_EQ(got, (std::vector<std::string>{"a1|NULL|i1", "a2|NULL|i2", "a3|NULL|i3", "a4|NULL|i4",
                                             "a5|NULL|NULL", "a6|NULL|i6", "a7|NULL|i7"}));

    auto scopes = c.prepare(
        "SELECT activity_id||'|'||root_id||'|'||ifnull(root_identity,'NULL')||'|'||relative_path"
        "||'|'||retired_location_valid FROM activity_root_scopes ORDER BY activity_id,root_id");
    got.clear();
    while ((*scopes)->step().value())
        got.push_back((*scopes)->get_text(0).value());
    // a1 lies under both roots, with a path relative to each. a2 and a5 keep A alone, because B
    // excludes "skip" and what is in it. a3 is missing for C's invalid locator, a4 for the
    // inactive root and a6 for its path outside A. B and E have no locator, yet get a scope with a
    // NULL identity. For a7 the root "/tr/" leaves "x", so its closing slash must not be counted
    // twice.
    EXPECT_EQ(got, (std::vector<std::string>{"a1|A|id-A|inner/a.txt|1", "a1|B|NULL|a.txt|1",
                                             "a2|A|id-A|inner/skip/b.txt|1",
                                             "a5|A|id-A|inner/skip|1", "a7|E|NULL|x|1"}));
}

TEST_F(MigrationsTest, Step7To8AddsTheRetiredFlagOnlyWhenMissing) {
    // A version-7 database whose scopes table was made before the flag existed.
    build_database_at(path_, 6);
    {
        auto c = connect();
        run_sql(c, "INSERT INTO scan_roots(id,path,active) VALUES('A','/lib',1)");
        run_sql(c,
                "INSERT INTO activities(id,kind,name,resource_id,at) VALUES('a1','k','n',NULL,1),"
                "('a2','k','n',NULL,1)");
        ASSERT_TRUE(c.exec(kVersion7BeforeTheRetiredFlag));
        run_sql(c, "INSERT INTO activity_origins VALUES('a1',NULL,NULL),('a2',NULL,NULL)");
        // Four values fill this row, since the older table has no flag column.
        run_sql(c, "INSERT INTO activity_root_scopes VALUES('a1','A',NULL,'x')");
    }
    {
        auto c = connect();
        ASSERT_TRUE(migrate(c));
        EXPECT_EQ(describe_schema(c), expected_schema());
        // The row from before the flag gets 0, while the row inserted next without a flag gets 1.
        // The value for old rows and the column's default therefore differ, and a plain added
        // column with default 1 would not be enough.
        EXPECT_EQ(query_int(c, "SELECT retired_location_valid FROM activity_root_scopes"), 0);
        run_sql(c,
                "INSERT INTO activity_root_scopes(activity_id,root_id,relative_path) "
                "VALUES('a2','A','y')");
        EXPECT_EQ(query_int(c,
                            "SELECT retired_location_valid FROM activity_root_scopes WHERE "
                            "activity_id='a2'"),
                  1);
    }

    // A version-7 database that has the flag keeps its values.
    ferncrest::testing::TempDir other;
    const std::string path = other.file("db.sqlite3");
    build_database_at(path, 7);
    auto c = std::move(open_connection(path).value());
    run_sql(c, "INSERT INTO scan_roots(id,path,active) VALUES('A','/lib',1)");
    run_sql(c,
            "INSERT INTO activities(id,kind,name,resource_id,at) VALUES('a1','k','n',NULL,1),"
            "('a2','k','n',NULL,1)");
    run_sql(c, "INSERT INTO activity_origins VALUES('a1',NULL,NULL),('a2',NULL,NULL)");
    // The fifth value is the flag. One row has 1 and the other 0, so setting them all to either
    // value would be noticed.
    run_sql(c,
            "INSERT INTO activity_root_scopes VALUES('a1','A',NULL,'x',1),('a2','A',NULL,'y',0)");
    ASSERT_TRUE(migrate(c));
    EXPECT_EQ(query_text(c,
                         "SELECT group_concat(retired_location_valid,',') FROM (SELECT "
                         "retired_location_valid FROM activity_root_scopes ORDER BY "
                         "activity_id)"),
              "1,0");
}

// A `scratch_notes` table that is already there must be kept with its rows if it has the needed
// columns, and must stop the migration if it lacks them.
TEST_F(MigrationsTest, Step8To11KeepsExistingNotesAndRefusesAnIncompleteTable) {
    struct Case {
        const char* scratch_notes;
        bool succeeds;
    };
    // The second table has no `deleted` column and no check on `pinned`.
    const Case cases[] = {
        {"CREATE TABLE scratch_notes(id TEXT PRIMARY KEY,text TEXT NOT NULL,pinned INTEGER NOT "
         "NULL CHECK(pinned IN(0,1)),version INTEGER NOT NULL,updated_at REAL NOT NULL,deleted "
         "INTEGER NOT NULL DEFAULT 0 CHECK(deleted IN(0,1)))",
         true},
        {"CREATE TABLE scratch_notes(id TEXT PRIMARY KEY,text TEXT NOT NULL,pinned INTEGER NOT "
         "NULL,version INTEGER NOT NULL,updated_at REAL NOT NULL)",
         false},
    };
    for (const auto& c2 : cases) {
        ferncrest::testing::TempDir dir;
        const std::string path = dir.file("db.sqlite3");
        build_database_at(path, 9);
        auto c = std::move(open_connection(path).value());
        ASSERT_TRUE(c.exec(c2.scratch_notes));
        // The insert leaves out `deleted`, so the same statement fits both tables.
        run_sql(c,
                "INSERT INTO scratch_notes(id,text,pinned,version,updated_at) "
                "VALUES('n1','keep me',1,3,5.0)");
        const auto result = migrate(c);
        // A refused table leaves the database at 9, the version it started from, and the note is
        // readable in both cases.
        EXPECT_EQ(read_user_version(c).value(), c2.succeeds ? 11u : 9u);
        EXPECT_EQ(query_text(c, "SELECT text FROM scratch_notes WHERE id='n1'"), "keep me");
        if (c2.succeeds) {
            EXPECT_TRUE(result);
        } else {
            // This must stop the test on an unexpected success, because the next line reads the
            // error.
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().code, "database_error");
            // Nothing of the failed step is left.
            EXPECT_EQ(query_int(c,
                                "SELECT count(*) FROM sqlite_master WHERE "
                                "name='document_tracking_policies'"),
                      0);
        }
    }
}

TEST_F(MigrationsTest, FailingStepKeepsEarlierStepsAndLeavesNothingOfItself) {
    build_database_at(path_, 3);
    {
        auto c = connect();
        // A table in the way of step 5 to 6, which creates root_locators before root_aliases.
        ASSERT_TRUE(c.exec("CREATE TABLE root_aliases(x)"));
    }
    auto c = connect();
    const auto result = migrate(c);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(),
              AppError::make("database_error", "本地数据操作失败，请重试或检查备份",
                             "The local data operation failed. Try again or check your backup."));
    // The failed step must have closed its transaction; otherwise this connection would still hold
    // the write lock and its half-made tables.
    EXPECT_TRUE(c.autocommit());
    // Steps 3 to 4 and 4 to 5 were committed before 5 to 6 failed, so the version is 5 and not 3.
    EXPECT_EQ(version(), 5u);
    // `root_locators` was created before the step reached the table in its way, so its absence
    // shows the rollback.
    EXPECT_FALSE(has_table("root_locators"));
    // These two came with the committed steps and must outlast the failure.
    EXPECT_TRUE(has_table("file_locators"));
    EXPECT_TRUE(has_column("search_documents", "modified_at"));
}

TEST_F(MigrationsTest, NewerOrUnreadableVersionsAreRefused) {
    struct Case {
        const char* version;
        const char* code;
    };
    // 12 is one above the current version, and 2147483647 is the largest value SQLite's signed
    // `user_version` holds. A negative version can't come from a newer program, so it gets the
    // general database error.
    for (const auto& c2 :
         {Case{"12", "unsupported_data_version"}, Case{"2147483647", "unsupported_data_version"},
          Case{"-1", "database_error"}}) {
        ferncrest::testing::TempDir dir;
        auto c = std::move(open_connection(dir.file("db.sqlite3")).value());
        ASSERT_TRUE(c.exec(std::string("CREATE TABLE keep(x); PRAGMA user_version=") + c2.version));
        const auto result = migrate(c);
        ASSERT_FALSE(result) << c2.version;
        EXPECT_EQ(result.error().code, c2.code);
        if (std::string(c2.code) == "unsupported_data_version") {
            EXPECT_EQ(result.error().message, "数据由较新版本创建，请使用匹配的程序");
            EXPECT_EQ(result.error().message_en,
                      "This data was created by a newer version. Use a matching app version.");
        }
        // The one entry is `keep`: a refused database must not gain a table.
        EXPECT_EQ(query_int(c, "SELECT count(*) FROM sqlite_master"), 1) << c2.version;
    }
}

// The schema the real steps give at each version a migration from 3 can stop at.
std::map<uint32_t, ferncrest::testing::SchemaDescription> step_schemas() {
    std::map<uint32_t, ferncrest::testing::SchemaDescription> schemas;
    ferncrest::testing::TempDir dir;
    // 9 and 10 are left out because a migration goes from 8 to 11 in one step and can't stop
    // between them. Each version starts from an empty file named after its number.
    for (const uint32_t version : {3u, 4u, 5u, 6u, 7u, 8u, 11u}) {
        auto c = std::move(open_connection(dir.file(std::to_string(version))).value());
        EXPECT_TRUE(migrate_to(c, version));
        schemas[version] = describe_schema(c);
    }
    return schemas;
}

// One way for writes to fail, with the error code `migrate` must report for it. The name becomes
// part of the test's name.
struct MigrationFault {
    const char* name;
    ferncrest::testing::FaultPlan plan;
    const char* code;
};

// GoogleTest finds this overload by the argument's type; without it a failing test would print the
// struct as raw bytes.
void PrintTo(const MigrationFault& fault, std::ostream* out) {
    *out << fault.name;
}

// One plan of failures per test, so that the plans run side by side.
class InterruptedMigrationTest : public MigrationsTest,
                                 public ::testing::WithParamInterface<MigrationFault> {};

// A migration that meets a full disk or a failed write at any point leaves the database
// openable, at the last version it committed with that version's schema, and with every row;
// the next run finishes it.
TEST_P(InterruptedMigrationTest, DatabaseStaysAtItsLastCommittedVersionWithEveryRow) {
    const MigrationFault& fault = GetParam();
    ferncrest::testing::SqliteFaults faults;  // from here on, syncs cost nothing
    const std::string original = dir_.file("original.sqlite3");
    // The summary of the sample rows before any fault, compared after each run below.
    const std::string before = build_sample_database(original, 3);
    const auto schemas = step_schemas();
    std::set<uint32_t> stopped_at;
    // The three functions below put back the version 3 file, run the migration under the fault,
    // and check what it left. The first has to copy the file each time, because the run before may
    // have moved it forward.
    const int failing_runs = ferncrest::testing::fail_at_each_write(
        faults, fault.plan,
        [&] {
            std::filesystem::copy_file(original, path_,
                                       std::filesystem::copy_options::overwrite_existing);
        },
        [&] {
            auto connection = connect();
            return migrate(connection);  // the connection closes while the fault is armed
        },
        [&](const ferncrest::testing::FaultRun& run, const Status& migrated) {
            SCOPED_TRACE("failing operation " + std::to_string(run.nth));
            // A run can meet the fault and still succeed here, for instance when the failing write
            // belongs to the closing of the connection. The error code is therefore checked only
            // after a failure, and the database after either outcome.
            if (!migrated) {
                EXPECT_EQ(migrated.error().code, fault.code);
            }
            auto db = connect();
            const uint32_t at = read_user_version(db).value();
            // The rows are summed up in the form of version 3 whatever version the file has
            // reached, so the text can be compared directly.
            EXPECT_EQ(sample_summary(db, 3), before) << "at version " << at;
            const auto schema = describe_schema(db);
            if (at < kSchemaVersion) {
                EXPECT_EQ(schema, schemas.at(at)) << "at version " << at;
            } else {  // the secondary indexes and the table of names come after the last step
                // At the last version only the tables are compared: the stop may have come between
                // two indexes, so their number isn't fixed.
                auto tables = expected_schema().tables;
                if (schema.tables.count("search_names") == 0)
                    tables.erase("search_names");  // derived: made again by the next run
                EXPECT_EQ(schema.tables, tables);
            }
            // The next run finishes the migration: tried once from each step (a stop at a step
            // is that step's schema exactly), and after every stop among the indexes.
            if (stopped_at.insert(at).second || at == kSchemaVersion) {
                ASSERT_TRUE(migrate(db));
                EXPECT_EQ(describe_schema(db), expected_schema());
            }
        });
    // Without a failing run the checks above would have proved nothing.
    EXPECT_GT(failing_runs, 0);
    // 3 means a stop before the first commit and 11 a stop after the last step. A missing number
    // would mean that no fault hit the step after that version.
    EXPECT_EQ(stopped_at, (std::set<uint32_t>{3, 4, 5, 6, 7, 8, 11}));
}

// A full disk stays full once it is met, hence `sticky`; the other two plans name the kind of
// operation that fails. The function at the end turns the plan's name into the test's suffix,
// where GoogleTest accepts only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Faults, InterruptedMigrationTest,
    ::testing::Values(
        MigrationFault{"full_disk", {.code = SQLITE_FULL, .sticky = true}, "storage_full"},
        MigrationFault{"failed_write",
                       {.code = SQLITE_IOERR_WRITE, .operations = testing::kFaultWrites},
                       "database_error"},
        MigrationFault{"failed_sync",
                       {.code = SQLITE_IOERR_FSYNC, .operations = testing::kFaultSyncs},
                       "database_error"}),
    [](const ::testing::TestParamInfo<MigrationFault>& param) { return param.param.name; });

// Two connections (two processes, say) migrate one database at once: each step runs once. The
// second connection read the version before the first committed the step it was about to run.
TEST_F(MigrationsTest, ConcurrentMigrationsRunEachStepOnce) {
    build_database_at(path_, 3);
    auto first = connect();
    auto holder = connect();
    ASSERT_TRUE(holder.exec("BEGIN IMMEDIATE"));  // makes the first wait at its step 3 to 4
    // SQLite takes the busy handler as a plain function pointer, so the lambda can't capture and
    // gets what it needs through this struct.
    struct Race {
        Connection* holder;
        std::string path;
        bool ran = false;
    } race{&holder, path_};
    // While the first waits for the write lock, the holder lets go and a second connection
    // runs step 3 to 4; then the first gets the lock.
    sqlite3_busy_handler(
        first.raw(),
        [](void* context, int) {
            auto* r = static_cast<Race*>(context);
            // SQLite may call the handler again for the same wait; the flag keeps the second
            // migration to one run.
            if (!r->ran) {
                r->ran = true;
                // The holder must let go first, since the second connection needs the write lock
                // for its step.
                r->holder->rollback_if_open();
                auto second = std::move(open_connection(r->path).value());
                EXPECT_TRUE(migrate_to(second, 4));
            }
            // A nonzero result makes SQLite try for the lock again, while 0 would end the wait
            // with a busy error.
            return 1;
        },
        &race);
    // The first connection read version 3, but finds 4 once it has the lock. It must skip the step
    // to 4 and run only the one to 5.
    ASSERT_TRUE(migrate_to(first, 5));
    // Shows that the first connection really had to wait; otherwise the steps would have run
    // without a race.
    EXPECT_TRUE(race.ran);
    EXPECT_EQ(read_user_version(first).value(), 5u);
    EXPECT_TRUE(has_column("search_documents", "modified_at"));

    // Many connections on threads of their own, all from version 0. They are opened first: the
    // opening that turns a new file to WAL needs the file to itself, and a migration running
    // meanwhile may hold it longer than an opening waits.
    ferncrest::testing::TempDir dir;
    const std::string path = dir.file("db.sqlite3");
    std::vector<Connection> connections;
    for (int i = 0; i < 4; ++i) {
        auto opened = open_connection(path);
        ASSERT_TRUE(opened);
        connections.push_back(std::move(*opened));
    }
    std::vector<std::thread> threads;
    threads.reserve(connections.size());
    for (Connection& c : connections) {
        // Each thread uses one connection alone. The vector doesn't grow any more, so the
        // references to its elements stay valid until the threads are joined.
        threads.emplace_back([&c] { EXPECT_TRUE(migrate(c)); });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // A new connection reads the schema after all threads have ended, so it shows what they
    // committed together.
    auto c = std::move(open_connection(path).value());
    EXPECT_EQ(describe_schema(c), expected_schema());
}

}  // namespace
}  // namespace ferncrest::core
