/*
 * Runs open_store against real files in temporary folders and then inspects what it left behind
 * through a separate connection and directory listings. The fixture supplies fake services and a
 * fresh folder, while helpers build databases of older versions, read raw bytes and collect the
 * safety copies made before a migration. Tests usually prepare a database, close it, start the
 * store on it, and check both the returned result and the state on disk. The failure cases compare
 * the database with its earlier bytes or row summary, because a refused start must not cost data.
 * The last two tests call copy_database directly, without a store.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "base/uuid.h"
#include "core/library/open_store.h"
#include "core/library/session.h"
#include "core/store/file_identity.h"
#include "core/store/migrations.h"
#include "core/store/store_open.h"
#include "tests/support/db_helpers.h"
#include "tests/support/fake_services.h"
#include "tests/support/schema_helpers.h"
#include "tests/support/sqlite_faults.h"
#include "tests/support/temp_dir.h"

namespace ferncrest::core {
namespace {

namespace fs = std::filesystem;
using ferncrest::testing::build_database_at;
using ferncrest::testing::build_sample_database;
using ferncrest::testing::describe_schema;
using ferncrest::testing::expected_schema;
using ferncrest::testing::query_int;
using ferncrest::testing::query_text;
using ferncrest::testing::run_sql;
using ferncrest::testing::sample_summary;

// Reads in binary mode so the bytes come back unaltered. A path that cannot be opened gives an
// empty string and no error, so a comparison is only meaningful if the file exists.
std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The safety copies in `folder`, as (from-version, file path) pairs.
std::vector<std::pair<uint32_t, std::string>> safety_copies(const fs::path& folder) {
    // The target version 11 is fixed in the pattern, and the id must be a lowercase version 4
    // UUID: a "4" opens its third group and one of 8, 9, a or b its fourth.
    static const std::regex kName(
        R"(before-schema-(\d+)-to-11-([0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12})\.sqlite3)");
    std::vector<std::pair<uint32_t, std::string>> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        std::smatch match;
        // regex_match needs the whole name to fit, so a leftover such as a copy's name followed by
        // "-journal" does not count as a copy and lands in the else branch.
        if (std::regex_match(name, match, kName)) {
            found.emplace_back(static_cast<uint32_t>(std::stoul(match[1])), entry.path().string());
        } else {
            // Files unrelated to copies pass silently. One that contains "before-schema" but
            // misses the pattern fails the calling test, so each use of this helper also checks
            // for stray or partial copies.
            EXPECT_EQ(name.find("before-schema"), std::string::npos) << "badly named copy " << name;
        }
    }
    // The order is that of directory_iterator, which is unspecified, so callers with several
    // copies must not rely on positions.
    return found;
}

// Gives each test its own folder and database path. Nothing is created at path_ until a test does
// so.
class StoreOpenTest : public ::testing::Test {
  protected:
    const platform::Services& platform() const { return fakes_.services(); }

    ferncrest::testing::FakeServices fakes_;
    ferncrest::testing::TempDir dir_;
    // Initialized from dir_, so it must stay declared after it: members are initialized in
    // declaration order.
    std::string path_ = dir_.file("ferncrest.sqlite3");
};

TEST_F(StoreOpenTest, CreatesTheFolderChainAndANewDatabase) {
    const std::string path = dir_.file("a/b/c/ferncrest.sqlite3");
    const auto store = open_store(path, platform());
    ASSERT_TRUE(store);
    EXPECT_EQ((*store)->database_path, path);
    EXPECT_EQ((*store)->restore_count.load(), 0u);
    const std::string session = (*store)->session_id;
    // 36 characters are the 32 hex digits of a UUID plus four hyphens. Index 14 follows 8 digits,
    // a hyphen, 4 digits and a hyphen, which makes it the version digit checked below.
    ASSERT_EQ(session.size(), 36u);
    // Parsing and formatting again gives the same text only if the id already has the form that
    // format_uuid writes.
    EXPECT_EQ(base::format_uuid(base::parse_uuid(session).value()), session);
    EXPECT_EQ(session[14], '4');
    EXPECT_EQ(read_catalog_state(**store).value(), (CatalogState{session, 0, 0}));

    auto c = std::move(open_connection(path).value());
    EXPECT_EQ(read_user_version(c).value(), 11u);
    EXPECT_EQ(describe_schema(c), expected_schema());
    // A database that did not exist has nothing to preserve, so creating it must not produce a
    // copy.
    EXPECT_TRUE(safety_copies(dir_.file("a/b/c")).empty());

    const auto again = open_store(path, platform());
    ASSERT_TRUE(again);
    // The session id belongs to one opening of the store, not to the file: the same database gets
    // a new one.
    EXPECT_NE((*again)->session_id, session);
}

TEST_F(StoreOpenTest, OlderVersionsAreCopiedOnceThenMigratedKeepingTheirData) {
    for (uint32_t from = 1; from <= 10; ++from) {
        SCOPED_TRACE("from version " + std::to_string(from));
        // A folder for each version keeps the copies of earlier rounds out of the count below.
        ferncrest::testing::TempDir dir;
        const std::string path = dir.file("ferncrest.sqlite3");
        // The summary is taken at the old version and compared twice, with the migrated database
        // and with the safety copy.
        const std::string before = build_sample_database(path, from);
        const auto store = open_store(path, platform());
        ASSERT_TRUE(store) << store.error().code;

        auto c = std::move(open_connection(path).value());
        EXPECT_EQ(read_user_version(c).value(), 11u);
        EXPECT_EQ(describe_schema(c), expected_schema());
        EXPECT_EQ(sample_summary(c, from), before);
        // The sample's revision of 7 has to survive, so migrating must not count as a catalog
        // change.
        EXPECT_EQ(read_setting(c, "revision").value(), 7u);
        // The activity of a file got its origin, whichever version it came from.
        EXPECT_EQ(query_text(c, "SELECT identity FROM activity_origins WHERE activity_id='a1'"),
                  "win:1:[1]:1");

        const auto copies = safety_copies(dir.path());
        // One copy for the whole start, however many versions are crossed: going from 1 to 11
        // still gives a single file.
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(copies[0].first, from);
        auto copy = std::move(open_connection(copies[0].second).value());
        // The copy still has the old version number, which shows that it was taken before the
        // first step changed anything.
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
    // The steps up to 5 were committed before the failing one, so the database stays at 5 and does
    // not fall back to 3.
    EXPECT_EQ(read_user_version(c).value(), 5u);
    const auto copies = safety_copies(dir_.path());
    ASSERT_EQ(copies.size(), 1u);
    // The copy is labelled with the version the start found, 3, not with the version 5 that the
    // migration reached.
    EXPECT_EQ(copies[0].first, 3u);

    // The next start continues from 5, with a copy of its own.
    ASSERT_TRUE(c.exec("DROP TABLE root_aliases"));
    // The connection c stays open here. It holds no transaction, so it does not block the
    // migration and sees version 11 afterwards.
    ASSERT_TRUE(open_store(path_, platform()));
    EXPECT_EQ(read_user_version(c).value(), 11u);
    const auto after = safety_copies(dir_.path());
    ASSERT_EQ(after.size(), 2u);
    // The listing order is unspecified, so the sum is compared: 3 + 5 = 8.
    EXPECT_EQ(after[0].first + after[1].first, 8u);  // one from 3, one from 5
}

TEST_F(StoreOpenTest, CurrentDatabaseClosesRunningScansWithoutMovingRevision) {
    // Creates the database at the current version. The returned store is not kept, and the block
    // below edits the file through its own connection.
    ASSERT_TRUE(open_store(path_, platform()));
    {
        auto c = std::move(open_connection(path_).value());
        run_sql(c,
                "INSERT INTO scan_roots(id,path,active,scan_state) VALUES"
                "('r1','/a',1,'running'),('r2','/b',1,'completed'),('r3','/c',0,'running')");
        run_sql(c, "UPDATE settings SET value=4 WHERE key='revision'");
        // The version number stays at 11, so no migration would bring this index back. The schema
        // comparison at the end shows that opening a current database restores it.
        ASSERT_TRUE(c.exec("DROP INDEX activities_observed_time"));
    }
    const auto store = open_store(path_, platform());
    ASSERT_TRUE(store);
    auto c = std::move(open_connection(path_).value());
    // The inner ORDER BY feeds the rows to group_concat by id, which keeps the expected text
    // stable. Inactive r3 is closed like active r1, and completed r2 is left alone.
    EXPECT_EQ(query_text(c,
                         "SELECT group_concat(id||'='||scan_state) FROM (SELECT * FROM "
                         "scan_roots ORDER BY id)"),
              "r1=partial_failure,r2=completed,r3=partial_failure");
    // The revision is still the 4 written above, although two scan states changed.
    EXPECT_EQ(read_catalog_state(**store).value(), (CatalogState{(*store)->session_id, 0, 4}));
    EXPECT_EQ(describe_schema(c), expected_schema());
    EXPECT_TRUE(safety_copies(dir_.path()).empty());
}

TEST_F(StoreOpenTest, OpeningRevalidatesLocators) {
    const std::string folder = dir_.file("Data");
    fs::create_directory(folder);
    // The identity is read while the folder exists and stored as a valid locator, so removing the
    // folder later makes it stale. Before "::" name lookup skips functions, so platform here is
    // the namespace and not the fixture's method.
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
    // Unlike closing a running scan, invalidating a locator is a visible change: the revision goes
    // from 0 to 1.
    EXPECT_EQ(read_catalog_state(**store).value(), (CatalogState{(*store)->session_id, 1, 1}));
    auto c = std::move(open_connection(path_).value());
    EXPECT_EQ(query_int(c, "SELECT valid FROM root_locators"), 0);
    EXPECT_EQ(query_text(c, "SELECT scan_state FROM scan_roots"), "partial_failure");
}

TEST_F(StoreOpenTest, NewerVersionIsRefusedAndTheFileLeftAsItWas) {
    // Both journal modes are tried because SQLite records WAL mode in the database header.
    // Switching a rollback database to WAL before checking its version would already alter the
    // file.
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
        // Read after the block above has closed its connection. Closing the last connection to a
        // WAL database moves the log into the main file, so these bytes hold the whole content.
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

// What lies at the database path before the start.
enum class Made { file, wal_database, rollback_database, folder, pipe };

// Creates what `made` names at `path`. `content` is raw bytes for a file, SQL for the two
// databases, and unused for a folder or pipe. A failed ASSERT leaves only this helper, not the
// calling test.
void make_at(const std::string& path, Made made, const std::string& content) {
    switch (made) {
        case Made::file:
            std::ofstream(path, std::ios::binary) << content;
            return;
        case Made::wal_database: {
            // The connection closes on return, so the caller finds the content in the main file
            // and not in a log beside it.
            auto connection = std::move(open_connection(path).value());
            ASSERT_TRUE(connection.exec(content));
            return;
        }
        case Made::rollback_database: {
            auto connection = std::move(
                Connection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE).value());
            ASSERT_TRUE(connection.exec("PRAGMA journal_mode=DELETE; " + content));
            return;
        }
        case Made::folder:
            fs::create_directory(path);
            return;
        case Made::pipe:
            // Opening a pipe for reading blocks until a writer appears, which is why this case
            // needs open_store_unless_blocked.
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
            return;
    }
}

// open_store on a thread of its own: a start that blocks (on a pipe, say) ends the test
// program with a failure instead of hanging it.
Result<std::shared_ptr<Store>> open_store_unless_blocked(const std::string& path,
                                                         const platform::Services& platform) {
    // The async policy is required: a deferred task would not start until get(), and wait_for
    // would never report it ready. Capturing by reference works because the function returns only
    // after the task has finished.
    auto pending = std::async(std::launch::async, [&] { return open_store(path, platform); });
    if (pending.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        std::fprintf(stderr, "open_store blocked on %s\n", path.c_str());
        // Returning or throwing would not help, because the destructor of a future from std::async
        // waits for its task. _Exit ends the process without running destructors.
        std::_Exit(1);
    }
    return pending.get();
}

TEST_F(StoreOpenTest, UnreadableDatabasesFailWithDatabaseError) {
    struct Case {
        const char* name;
        Made made;
        std::string content;  // the file's bytes, or SQL run on a new database
    };
    // SQLite's user_version is a signed 32-bit number. Read as unsigned, -1 would be 4294967295
    // and look newer than 11, but these files must give database_error and not the newer-version
    // error. The short file has 15 bytes, one less than SQLite's 16-byte file signature.
    const Case cases[] = {
        {"text file", Made::file, std::string(4096, 'x')},
        {"short file", Made::file, "SQLite format 3"},
        {"negative version", Made::wal_database, "CREATE TABLE keep(x); PRAGMA user_version=-1;"},
        {"negative version, rollback journal", Made::rollback_database,
         "CREATE TABLE keep(x); PRAGMA user_version=-1;"},
        {"lowest version, rollback journal", Made::rollback_database,
         "CREATE TABLE keep(x); PRAGMA user_version=-2147483648;"},
        {"a folder", Made::folder, ""},
        {"a named pipe", Made::pipe, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ferncrest::testing::TempDir dir;
        const std::string path = dir.file("ferncrest.sqlite3");
        make_at(path, c.made, c.content);
        // Only regular files have bytes to compare, and reading the pipe here would block the test
        // itself.
        const bool regular = c.made != Made::folder && c.made != Made::pipe;
        const std::string before = regular ? file_bytes(path) : "";
        const auto store = open_store_unless_blocked(path, platform());
        ASSERT_FALSE(store);
        EXPECT_EQ(store.error().code, "database_error");
        EXPECT_EQ(store.error().message_en,
                  "The local data operation failed. Try again or check your backup.");
        if (regular) {
            EXPECT_EQ(file_bytes(path), before);
        }
        EXPECT_TRUE(safety_copies(dir.path()).empty());
    }
}

// A full disk at any write of the safety copy: the start fails with storage_full and leaves no
// copy, no part of one and no journal, and the database as it was. A full disk once the copy is
// complete leaves the copy whole. The database never loses a row.
TEST_F(StoreOpenTest, FullDiskLeavesNoBrokenCopyAndLosesNothing) {
    ferncrest::testing::SqliteFaults faults;  // from here on, syncs cost nothing
    const std::string original = dir_.file("original.sqlite3");
    const std::string before = build_sample_database(original, 3);
    const fs::path work = dir_.path() / "work";
    const std::string path = (work / "ferncrest.sqlite3").string();
    // Rebuilds the work folder from the untouched original, so each run starts at version 3 with
    // no copies or leftovers from the run before.
    const auto start_afresh = [&] {
        fs::remove_all(work);
        fs::create_directory(work);
        fs::copy_file(original, path);
    };
    // The database at version 3 with every row; only it and complete copies in its folder.
    const auto expect_intact = [&](size_t complete_copies) {
        const auto copies = safety_copies(work);
        EXPECT_EQ(copies.size(), complete_copies);
        // The folder is listed before any connection is opened below, because an open connection
        // can add -wal and -shm files beside its database.
        for (const auto& entry : fs::directory_iterator(work)) {
            const std::string name = entry.path().filename().string();
            const bool copy = std::any_of(copies.begin(), copies.end(), [&](const auto& c) {
                return c.second == entry.path().string();
            });
            // rfind with position 0 is a prefix test, so the database's own side files such as
            // "ferncrest.sqlite3-wal" are accepted. Anything else must be one of the complete
            // copies.
            EXPECT_TRUE(name.rfind("ferncrest.sqlite3", 0) == 0 || copy) << "left behind: " << name;
        }
        for (const auto& [from, copy_path] : copies) {
            auto copy = std::move(open_connection(copy_path).value());
            EXPECT_EQ(read_user_version(copy).value(), 3u);
            EXPECT_EQ(sample_summary(copy, 3), before);
        }
        auto c = std::move(open_connection(path).value());
        EXPECT_EQ(read_user_version(c).value(), 3u);
        EXPECT_EQ(sample_summary(c, 3), before);
    };

    // The fault is limited to files with "before-schema" in their name, so only writes to the copy
    // fail. Being sticky, it also fails later writes, as a disk that stays full does.
    const int failing_runs = ferncrest::testing::fail_at_each_write(
        faults, {.code = SQLITE_FULL, .sticky = true, .file_part = "before-schema"}, start_afresh,
        [&] { return open_store(path, platform()); },
        [&](const ferncrest::testing::FaultRun& run, const Result<std::shared_ptr<Store>>& store) {
            SCOPED_TRACE("failing write " + std::to_string(run.nth));
            // A run in which the fault did not fire had fewer writes to the copy than the number
            // chosen, so that start must succeed.
            if (run.fired) {
                ASSERT_FALSE(store);
                EXPECT_EQ(store.error().code, "storage_full");
                expect_intact(0);
            } else {
                EXPECT_TRUE(store);
            }
        });
    // Guards against an empty check: if the name filter stopped matching, no write would fail and
    // the expectations above would prove nothing.
    EXPECT_GT(failing_runs, 3);

    // The disk fills up at the first write of the migration, after the copy.
    start_afresh();
    faults.arm({.nth = 1, .code = SQLITE_FULL, .sticky = true, .file_part = "ferncrest.sqlite3"});
    const auto store = open_store(path, platform());
    EXPECT_TRUE(faults.fired());
    // The fault is sticky and expect_intact opens this same database, so it has to be disarmed
    // first.
    faults.disarm();
    ASSERT_FALSE(store);
    EXPECT_EQ(store.error().code, "storage_full");
    // The copy was finished before the disk filled up, so it stays, and the database is still at
    // version 3 because no step was committed.
    expect_intact(1);
}

// Sets the working folder for its lifetime.
class WorkingFolder {
  public:
    // previous_ is set in the initializer list, before the body changes the folder. The working
    // folder is shared by the whole process, so other threads see the change too.
    explicit WorkingFolder(const fs::path& folder) : previous_(fs::current_path()) {
        fs::current_path(folder);
    }
    // A copy would restore the folder when it is destroyed, while the first object is still in
    // use.
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;
    ~WorkingFolder() { fs::current_path(previous_); }

  private:
    fs::path previous_;
};

// A database path is a file path whatever it holds: a path that starts with "file:" (SQLite's URI
// prefix), "?", "#" and "%41" all stay part of the names on disk.
TEST_F(StoreOpenTest, PathsAreNeverReadAsUris) {
    // As a local it is destroyed before the fixture's dir_, so the process has left the temporary
    // folder by the time that is removed.
    const WorkingFolder here(dir_.path());
    const std::string absolute_folder = dir_.file("abs?mode=ro#x%41");
    for (const std::string& folder :
         {std::string("file:lib"), std::string("file:lib?mode=memory#top"),
          std::string("file:/data"), std::string("p%41th?vfs=none"), absolute_folder}) {
        SCOPED_TRACE(folder);
        const std::string path = folder + "/ferncrest.sqlite3";
        const auto store = open_store(path, platform());
        ASSERT_TRUE(store) << store.error().code;
        // Asks the file system and not SQLite, so a database opened in memory or under a shortened
        // name would be noticed.
        EXPECT_TRUE(fs::is_regular_file(fs::path(folder) / "ferncrest.sqlite3"));
        auto c = std::move(open_connection(path).value());
        EXPECT_EQ(read_user_version(c).value(), 11u);
    }
    std::vector<std::string> made;
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
        made.push_back(entry.path().filename().string());
    }
    std::sort(made.begin(), made.end());
    // Sorted because listing order is unspecified. "file:/data" appears as "file:", the folder
    // that contains "data". A path cut at "?" or "#", or "%41" decoded to "A", would change this
    // list.
    EXPECT_EQ(made, (std::vector<std::string>{"abs?mode=ro#x%41", "file:", "file:lib",
                                              "file:lib?mode=memory#top", "p%41th?vfs=none"}));
}

TEST_F(StoreOpenTest, FolderThatCannotBeMadeIsResourceUnavailable) {
    // "plain" is a regular file, so no folder can be made beneath it, whatever the user's
    // permissions.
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
    // 3000 blobs of 200 bytes are 600,000 bytes, more than 146 pages at SQLite's default page size
    // of 4096, so one step of 100 cannot finish the copy.
    ASSERT_TRUE(
        source.exec("CREATE TABLE t(x); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL "
                    "SELECT i+1 FROM n WHERE i<3000) INSERT INTO t SELECT "
                    "randomblob(200) FROM n;"));  // several steps of 100 pages
    auto destination = std::move(open_connection(dir_.file("dest.sqlite3")).value());
    ASSERT_TRUE(destination.exec("CREATE TABLE old(y); INSERT INTO old VALUES(1);"));

    ASSERT_TRUE(copy_database(source, destination));
    EXPECT_EQ(query_int(destination, "SELECT count(*) FROM t"), 3000);
    // The old table is gone from the schema: the copy replaces the whole destination and does not
    // merge into it.
    EXPECT_EQ(query_int(destination, "SELECT count(*) FROM sqlite_master WHERE name='old'"), 0);
}

TEST_F(StoreOpenTest, CopyIntoALockedDestinationFailsBusyAndChangesNothing) {
    auto source = std::move(open_connection(dir_.file("source.sqlite3")).value());
    ASSERT_TRUE(source.exec("CREATE TABLE t(x); INSERT INTO t VALUES(1);"));
    const std::string dest_path = dir_.file("dest.sqlite3");
    auto holder = std::move(open_connection(dest_path).value());
    ASSERT_TRUE(holder.exec("CREATE TABLE old(y); INSERT INTO old VALUES(1);"));
    // The exclusive transaction is left open with an uncommitted second row, so the other
    // connection to this file cannot write during the copy.
    ASSERT_TRUE(holder.exec("BEGIN EXCLUSIVE; INSERT INTO old VALUES(2);"));

    auto destination = std::move(open_connection(dest_path).value());
    const auto copied = copy_database(source, destination);
    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error(), AppError::make("database_busy", "本地数据正忙，请稍后重试",
                                             "Local data is busy. Please try again."));
    // copy_busy_error gives the same error a blocked copy returns, so the two must be changed
    // together.
    EXPECT_EQ(copy_busy_error(), copied.error());

    // Ends the lock and discards row 2. The count of 1 below is therefore the row committed before
    // the copy was tried.
    ASSERT_TRUE(holder.exec("ROLLBACK"));
    EXPECT_EQ(query_int(destination, "SELECT count(*) FROM old"), 1);
    EXPECT_EQ(query_int(destination, "SELECT count(*) FROM sqlite_master WHERE name='t'"), 0);
}

}  // namespace
}  // namespace ferncrest::core
