#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "base/uuid.h"
#include "core/store/file_identity.h"
#include "core/store/migrations.h"
#include "core/store/store_open.h"
#include "tests/support/db_helpers.h"
#include "tests/support/fake_services.h"
#include "tests/support/schema_helpers.h"
#include "tests/support/temp_dir.h"

namespace ferncrest::core {
namespace {

namespace fs = std::filesystem;
using ferncrest::testing::build_database_at;
using ferncrest::testing::describe_schema;
using ferncrest::testing::expected_schema;
using ferncrest::testing::query_int;
using ferncrest::testing::query_text;
using ferncrest::testing::run_sql;

std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The safety copies in `folder`, as (from-version, file path) pairs.
std::vector<std::pair<uint32_t, std::string>> safety_copies(const fs::path& folder) {
    static const std::regex kName(
        R"(before-schema-(\d+)-to-11-([0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12})\.sqlite3)");
    std::vector<std::pair<uint32_t, std::string>> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        std::smatch match;
        if (std::regex_match(name, match, kName)) {
            found.emplace_back(static_cast<uint32_t>(std::stoul(match[1])), entry.path().string());
        } else {
            EXPECT_EQ(name.find("before-schema"), std::string::npos) << "badly named copy " << name;
        }
    }
    return found;
}

// Rows in every table that exists at `version`; the one locator points at a missing folder and
// is stored invalid already, so that opening changes no counter.
void insert_sample_rows(Connection& c, uint32_t version) {
    run_sql(c, "UPDATE settings SET value=7 WHERE key='revision'");
    run_sql(c, "UPDATE settings SET value=3 WHERE key='permission_version'");
    run_sql(c, "INSERT INTO scan_roots(id,path,active) VALUES('root1','/lib',1)");
    run_sql(c,
            "INSERT INTO resources(id,kind,name,location,identity,modified_at,size,status,favorite,"
            "created_at) VALUES('f1','file','a.txt','/lib/a.txt','win:1:[1]:1',1000,5,'available',"
            "0,10),('w1','web','Site','https://e.x',NULL,0,0,'available',1,11)");
    run_sql(c, "INSERT INTO file_roots VALUES('root1','f1',1)");
    run_sql(c, "INSERT INTO workspaces(id,name,created_at) VALUES('ws1','Work',12)");
    run_sql(c, "INSERT INTO workspace_resources VALUES('ws1','f1',13)");
    run_sql(c,
            "INSERT INTO activities(id,kind,name,resource_id,at) VALUES('a1','file_added',"
            "'a.txt','f1',14)");
    run_sql(c, "INSERT INTO operations VALUES('op1','{}','{}')");
    run_sql(c,
            "INSERT INTO search_documents(entity_id,kind,name,location) VALUES('f1','file',"
            "'a.txt','/lib/a.txt')");
    if (version >= 2)
        run_sql(c, "INSERT INTO file_grants VALUES('f1',1)");
    if (version >= 5)
        run_sql(c, "INSERT INTO file_locators VALUES('f1','win:1:[1]:1',x'01')");
    if (version >= 6) {
        run_sql(c, "INSERT INTO root_locators VALUES('root1','win:root',NULL,0)");
        run_sql(c, "INSERT INTO root_aliases VALUES('root1','/alias')");
    }
    if (version >= 7) {
        run_sql(c, "INSERT INTO activity_origins VALUES('a1',NULL,'win:1:[1]:1')");
        run_sql(c,
                "INSERT INTO activity_root_scopes(activity_id,root_id,root_identity,"
                "relative_path) VALUES('a1','root1','win:root','a.txt')");
    }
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
std::string sample_summary(Connection& c, uint32_t version) {
    std::string out = query_text(c,
                                 "SELECT group_concat(key||'='||value) FROM (SELECT * FROM "
                                 "settings ORDER BY key)");
    for (const char* table :
         {"scan_roots", "resources", "file_roots", "workspaces", "workspace_resources",
          "activities", "operations", "search_documents"}) {
        out += std::string("|") + table + "=" +
               std::to_string(query_int(c, std::string("SELECT count(*) FROM ") + table));
    }
    out += "|" + query_text(c,
                            "SELECT name||','||location||','||identity||','||modified_at FROM "
                            "resources WHERE id='f1'");
    if (version >= 2)
        out += "|grants=" + std::to_string(query_int(c, "SELECT count(*) FROM file_grants"));
    if (version >= 6)
        out += "|" + query_text(c, "SELECT identity||valid FROM root_locators");
    if (version >= 7)
        out += "|" + query_text(c, "SELECT relative_path FROM activity_root_scopes");
    if (version >= 9)
        out += "|" + query_text(c, "SELECT text FROM scratch_notes");
    return out;
}

class StoreOpenTest : public ::testing::Test {
  protected:
    const platform::Services& platform() const { return fakes_.services(); }

    ferncrest::testing::FakeServices fakes_;
    ferncrest::testing::TempDir dir_;
    std::string path_ = dir_.file("ferncrest.sqlite3");
};

TEST_F(StoreOpenTest, CreatesTheFolderChainAndANewDatabase) {
    const std::string path = dir_.file("a/b/c/ferncrest.sqlite3");
    const auto store = open_store(path, platform());
    ASSERT_TRUE(store);
    EXPECT_EQ((*store)->database_path, path);
    EXPECT_EQ((*store)->restore_count.load(), 0u);
    const std::string session = (*store)->session_id;
    ASSERT_EQ(session.size(), 36u);
    EXPECT_EQ(base::format_uuid(base::parse_uuid(session).value()), session);
    EXPECT_EQ(session[14], '4');
    EXPECT_EQ(read_catalog_state(**store).value(), (CatalogState{session, 0, 0}));

    auto c = std::move(open_connection(path).value());
    EXPECT_EQ(read_user_version(c).value(), 11u);
    EXPECT_EQ(describe_schema(c), expected_schema());
    EXPECT_TRUE(safety_copies(dir_.file("a/b/c")).empty());

    const auto again = open_store(path, platform());
    ASSERT_TRUE(again);
    EXPECT_NE((*again)->session_id, session);
}

TEST_F(StoreOpenTest, OlderVersionsAreCopiedOnceThenMigratedKeepingTheirData) {
    for (uint32_t from = 1; from <= 10; ++from) {
        SCOPED_TRACE("from version " + std::to_string(from));
        ferncrest::testing::TempDir dir;
        const std::string path = dir.file("ferncrest.sqlite3");
        build_database_at(path, from);
        std::string before;
        {
            auto c = std::move(open_connection(path).value());
            insert_sample_rows(c, from);
            before = sample_summary(c, from);
        }
        const auto store = open_store(path, platform());
        ASSERT_TRUE(store) << store.error().code;

        auto c = std::move(open_connection(path).value());
        EXPECT_EQ(read_user_version(c).value(), 11u);
        EXPECT_EQ(describe_schema(c), expected_schema());
        EXPECT_EQ(sample_summary(c, from), before);
        EXPECT_EQ(read_setting(c, "revision").value(), 7u);
        // The activity of a file got its origin, whichever version it came from.
        EXPECT_EQ(query_text(c, "SELECT identity FROM activity_origins WHERE activity_id='a1'"),
                  "win:1:[1]:1");

        const auto copies = safety_copies(dir.path());
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(copies[0].first, from);
        auto copy = std::move(open_connection(copies[0].second).value());
        EXPECT_EQ(read_user_version(copy).value(), from);
        EXPECT_EQ(sample_summary(copy, from), before);
    }
}

TEST_F(StoreOpenTest, FailedMigrationKeepsTheSafetyCopyAndTheCommittedSteps) {
    build_database_at(path_, 3);
    {
        auto c = std::move(open_connection(path_).value());
        ASSERT_TRUE(c.exec("CREATE TABLE root_aliases(x)"));  // in the way of step 5 to 6
    }
    const auto store = open_store(path_, platform());
    ASSERT_FALSE(store);
    EXPECT_EQ(store.error().code, "database_error");
    auto c = std::move(open_connection(path_).value());
    EXPECT_EQ(read_user_version(c).value(), 5u);
    const auto copies = safety_copies(dir_.path());
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].first, 3u);

    // The next start continues from 5, with a copy of its own.
    ASSERT_TRUE(c.exec("DROP TABLE root_aliases"));
    ASSERT_TRUE(open_store(path_, platform()));
    EXPECT_EQ(read_user_version(c).value(), 11u);
    const auto after = safety_copies(dir_.path());
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0].first + after[1].first, 8u);  // one from 3, one from 5
}

TEST_F(StoreOpenTest, CurrentDatabaseClosesRunningScansWithoutMovingRevision) {
    ASSERT_TRUE(open_store(path_, platform()));
    {
        auto c = std::move(open_connection(path_).value());
        run_sql(c,
                "INSERT INTO scan_roots(id,path,active,scan_state) VALUES"
                "('r1','/a',1,'running'),('r2','/b',1,'completed'),('r3','/c',0,'running')");
        run_sql(c, "UPDATE settings SET value=4 WHERE key='revision'");
        ASSERT_TRUE(c.exec("DROP INDEX activities_observed_time"));
    }
    const auto store = open_store(path_, platform());
    ASSERT_TRUE(store);
    auto c = std::move(open_connection(path_).value());
    EXPECT_EQ(query_text(c,
                         "SELECT group_concat(id||'='||scan_state) FROM (SELECT * FROM "
                         "scan_roots ORDER BY id)"),
              "r1=partial_failure,r2=completed,r3=partial_failure");
    EXPECT_EQ(read_catalog_state(**store).value(), (CatalogState{(*store)->session_id, 0, 4}));
    EXPECT_EQ(describe_schema(c), expected_schema());
    EXPECT_TRUE(safety_copies(dir_.path()).empty());
}

TEST_F(StoreOpenTest, OpeningRevalidatesLocators) {
    const std::string folder = dir_.file("Data");
    fs::create_directory(folder);
    const std::string identity = read_file_identity(platform::system_file_system(), folder).value();
    ASSERT_TRUE(open_store(path_, platform()));
    {
        auto c = std::move(open_connection(path_).value());
        run_sql(c, "INSERT INTO scan_roots(id,path,active) VALUES('r1',?,1)", folder);
        run_sql(c, "INSERT INTO root_locators VALUES('r1',?,NULL,1)", identity);
    }
    fs::remove(folder);
    const auto store = open_store(path_, platform());
    ASSERT_TRUE(store);
    EXPECT_EQ(read_catalog_state(**store).value(), (CatalogState{(*store)->session_id, 1, 1}));
    auto c = std::move(open_connection(path_).value());
    EXPECT_EQ(query_int(c, "SELECT valid FROM root_locators"), 0);
    EXPECT_EQ(query_text(c, "SELECT scan_state FROM scan_roots"), "partial_failure");
}

TEST_F(StoreOpenTest, NewerVersionIsRefusedAndTheFileLeftAsItWas) {
    for (const char* journal : {"WAL", "DELETE"}) {
        SCOPED_TRACE(journal);
        ferncrest::testing::TempDir dir;
        const std::string path = dir.file("ferncrest.sqlite3");
        {
            auto c = std::move(
                Connection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE).value());
            ASSERT_TRUE(c.exec(std::string("PRAGMA journal_mode=") + journal +
                               "; CREATE TABLE keep(x); INSERT INTO keep VALUES(1); "
                               "PRAGMA user_version=12;"));
        }
        const std::string before = file_bytes(path);
        const auto store = open_store(path, platform());
        ASSERT_FALSE(store);
        EXPECT_EQ(store.error(),
                  AppError::make("unsupported_data_version", "数据由较新版本创建，请使用匹配的程序",
                                 "This data was created by a newer version. Use a matching app "
                                 "version."));
        EXPECT_EQ(file_bytes(path), before);
        EXPECT_TRUE(safety_copies(dir.path()).empty());
    }
}

TEST_F(StoreOpenTest, UnreadableDatabasesFailWithDatabaseError) {
    struct Case {
        const char* name;
        std::string content;  // written as the file, or SQL run on a new database
        bool sql;
    };
    const Case cases[] = {
        {"text file", std::string(4096, 'x'), false},
        {"short file", "SQLite format 3", false},
        {"negative version", "CREATE TABLE keep(x); PRAGMA user_version=-1;", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ferncrest::testing::TempDir dir;
        const std::string path = dir.file("ferncrest.sqlite3");
        if (c.sql) {
            auto connection = std::move(open_connection(path).value());
            ASSERT_TRUE(connection.exec(c.content));
        } else {
            std::ofstream(path, std::ios::binary) << c.content;
        }
        const std::string before = file_bytes(path);
        const auto store = open_store(path, platform());
        ASSERT_FALSE(store);
        EXPECT_EQ(store.error().code, "database_error");
        EXPECT_EQ(store.error().message_en,
                  "The local data operation failed. Try again or check your backup.");
        EXPECT_EQ(file_bytes(path), before);
        EXPECT_TRUE(safety_copies(dir.path()).empty());
    }
}

TEST_F(StoreOpenTest, FolderThatCannotBeMadeIsResourceUnavailable) {
    std::ofstream(dir_.file("plain")) << "x";
    const auto store = open_store(dir_.file("plain/sub/ferncrest.sqlite3"), platform());
    ASSERT_FALSE(store);
    EXPECT_EQ(store.error(),
              AppError::make("resource_unavailable", "位置不可访问，请检查权限或磁盘连接",
                             "This location is unavailable. Check access permissions or the disk "
                             "connection."));
}

TEST_F(StoreOpenTest, CopyDatabaseReplacesTheDestination) {
    auto source = std::move(open_connection(dir_.file("source.sqlite3")).value());
    ASSERT_TRUE(
        source.exec("CREATE TABLE t(x); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL "
                    "SELECT i+1 FROM n WHERE i<3000) INSERT INTO t SELECT "
                    "randomblob(200) FROM n;"));  // several steps of 100 pages
    auto destination = std::move(open_connection(dir_.file("dest.sqlite3")).value());
    ASSERT_TRUE(destination.exec("CREATE TABLE old(y); INSERT INTO old VALUES(1);"));

    ASSERT_TRUE(copy_database(source, destination));
    EXPECT_EQ(query_int(destination, "SELECT count(*) FROM t"), 3000);
    EXPECT_EQ(query_int(destination, "SELECT count(*) FROM sqlite_master WHERE name='old'"), 0);
}

TEST_F(StoreOpenTest, CopyIntoALockedDestinationFailsBusyAndChangesNothing) {
    auto source = std::move(open_connection(dir_.file("source.sqlite3")).value());
    ASSERT_TRUE(source.exec("CREATE TABLE t(x); INSERT INTO t VALUES(1);"));
    const std::string dest_path = dir_.file("dest.sqlite3");
    auto holder = std::move(open_connection(dest_path).value());
    ASSERT_TRUE(holder.exec("CREATE TABLE old(y); INSERT INTO old VALUES(1);"));
    ASSERT_TRUE(holder.exec("BEGIN EXCLUSIVE; INSERT INTO old VALUES(2);"));

    auto destination = std::move(open_connection(dest_path).value());
    const auto copied = copy_database(source, destination);
    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error(), AppError::make("database_busy", "本地数据正忙，请稍后重试",
                                             "Local data is busy. Please try again."));
    EXPECT_EQ(copy_busy_error(), copied.error());

    ASSERT_TRUE(holder.exec("ROLLBACK"));
    EXPECT_EQ(query_int(destination, "SELECT count(*) FROM old"), 1);
    EXPECT_EQ(query_int(destination, "SELECT count(*) FROM sqlite_master WHERE name='t'"), 0);
}

}  // namespace
}  // namespace ferncrest::core
