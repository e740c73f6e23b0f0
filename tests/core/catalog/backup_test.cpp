// Backup and restore: a backup restored at once gives the library back with nothing granted and
// both counters above the live ones; a backup file is untrusted, and whatever it holds, a refused
// one leaves the live library, its counters and the restore count as they were.
#include "core/catalog/backup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "core/catalog/mutations.h"
#include "core/store/migrations.h"
#include "tests/core/catalog/mutation_fixture.h"
#include "tests/support/hooked_file_system.h"
#include "tests/support/schema_helpers.h"

namespace ferncrest::core {
namespace {

namespace fs = std::filesystem;
namespace m = mutations;

const AppError kIntegrityFailure = AppError::make("database_error", "备份完整性校验失败",
                                                  "The backup failed its integrity check.");
const AppError kDatabaseFailure =
    AppError::make("database_error", "本地数据操作失败，请重试或检查备份",
                   "The local data operation failed. Try again or check your backup.");
const AppError kUnsupportedVersion = AppError::make("unsupported_data_version", "备份版本不受支持",
                                                    "This backup version is not supported.");

// Lets a restore waiting in the open of the pipe at `path` go on: the pipe is opened for writing
// and closed at once (the reader then reads an empty file), until the restore has ended.
Status release_pipe_reader(const std::string& path, std::future<Status>& restoring) {
    while (restoring.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
        }
    }
    return restoring.get();
}

// restore_backup of `file` on a thread of its own. A restore still running after a minute waits
// in the open of a pipe: that fails the test, and the pipe is opened for writing so that the
// restore goes on and the test ends.
Status restore_on_thread(Store& store, const std::string& file) {
    auto restoring = std::async(std::launch::async, [&] { return restore_backup(store, file); });
    if (restoring.wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
        ADD_FAILURE() << "the restore of " << file << " waits to open it";
        return release_pipe_reader(file, restoring);
    }
    return restoring.get();
}

// The SQL that rebuilds `table` under the definition `columns` (the parenthesised column list)
// with its rows as `select` picks them, the way a crafted file would: the table keeps its name,
// and SQLite's integrity check has nothing to find.
std::string rebuilt_table(const std::string& table, const std::string& columns,
                          const std::string& select) {
    return "CREATE TABLE crafted" + columns + ";INSERT INTO crafted SELECT " + select + " FROM " +
           table + ";DROP TABLE " + table + ";ALTER TABLE crafted RENAME TO " + table + ";";
}

// The content a restore brings back as it is in the backup.
const std::vector<std::string> kContentTables = {
    "resources",        "workspaces",           "workspace_resources", "activities",
    "activity_origins", "activity_root_scopes", "scratch_notes",       "scan_exclusions",
    "file_roots",       "file_locators",
};

class BackupTest : public testing::MutationFixture {
  protected:
    void SetUp() override {
        MutationFixture::SetUp();
        set_favorite("f1");
        add_locator("root", "win:root", true);
        add_file_activity("a1", "opened", "f1", "win:1", 100);
        add_activity("a2", "workspace_created", "First", std::nullopt, 110);
        sql("INSERT INTO scratch_notes VALUES('n1','remember',1,3,120,0)");
        sql("INSERT INTO document_tracking_policies VALUES('root','win:root',1)");
        applied(m::Link{"ws2", {"g1"}});  // an operation id in the log
    }

    std::string path(const std::string& name) const { return dir_.file(name); }
    std::string content() { return testing::tables_dump(db(), kContentTables); }
    // A backup of the library as it is now, at `name`.
    std::string backup(const std::string& name) {
        std::string destination = path(name);
        EXPECT_TRUE(create_backup(*store_, destination));
        return destination;
    }
    // A backup changed by `sql` run on it (foreign keys off, as a crafted file would be).
    std::string crafted_backup(const std::string& name, const std::string& change) {
        std::string file = backup(name);
        auto connection = Connection::open(file, SQLITE_OPEN_READWRITE);
        EXPECT_TRUE(connection);
        EXPECT_TRUE(connection->exec(change)) << change;
        return file;
    }
    // Restoring `file` fails with `error` and leaves the live library as it was.
    void expect_refused(const std::string& file, const AppError& error) {
        SCOPED_TRACE(file);
        const std::string before = testing::library_dump(db());
        const auto restored = restore_on_thread(*store_, file);
        ASSERT_FALSE(restored);
        EXPECT_EQ(restored.error(), error);
        EXPECT_EQ(testing::library_dump(db()), before);
        EXPECT_EQ(store_->restore_count.load(), 0u);
        EXPECT_TRUE(files_named("pre-restore-").empty());
    }
};

TEST_F(BackupTest, BackupToAnExistingFileIsAConflictAndLeavesItAlone) {
    const std::string taken = path("taken.sqlite3");
    std::ofstream(taken) << "mine";
    const auto saved = create_backup(*store_, taken);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(),
              AppError::make("conflict", "备份目标已存在，请选择新文件名",
                             "The backup destination already exists. Choose a new filename."));
    std::string text;
    std::ifstream(taken) >> text;
    EXPECT_EQ(text, "mine");
}

TEST_F(BackupTest, RestoredAtOnceGivesTheLibraryBackWithNothingGranted) {
    const std::string expected_content = content();
    const std::string file = backup("ferncrest-backup.sqlite3");
    EXPECT_TRUE(files_named("ferncrest-backup.sqlite3.").empty());  // no partial copy left

    // Changes after the backup are undone by the restore.
    applied(m::CreateWorkspace{"Later", std::nullopt});
    applied(m::DeleteWeb{"w1"});
    const int64_t live_revision = revision();
    const int64_t live_permission = permission_version();
    const std::string live_before = testing::library_dump(db());

    ASSERT_TRUE(restore_backup(*store_, file));
    EXPECT_EQ(content(), expected_content);
    EXPECT_EQ(count("SELECT favorite FROM resources WHERE id='f1'"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM scan_roots WHERE active=1 OR paused=1 OR "
                    "scan_state<>'idle'"),
              0);
    EXPECT_EQ(count("SELECT count(*) FROM root_locators WHERE valid=1"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM file_grants WHERE active=1"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM file_grants"), 2);
    EXPECT_EQ(count("SELECT count(*) FROM document_tracking_policies WHERE enabled=1"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM operations"), 0);
    EXPECT_EQ(revision(), live_revision + 1);
    EXPECT_EQ(permission_version(), live_permission + 1);
    EXPECT_EQ(testing::search_snapshot(db()), testing::rebuilt_search_snapshot(db()));
    EXPECT_EQ(testing::query_text(db(), "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(store_->restore_count.load(), 1u);

    // The live library as it was just before is kept beside it.
    const auto copies = files_named("pre-restore-");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].size(), std::string("pre-restore-.sqlite3").size() + 36);
    {
        auto copy = Connection::open(path(copies[0]), SQLITE_OPEN_READONLY);
        ASSERT_TRUE(copy);
        EXPECT_EQ(testing::library_dump(*copy), live_before);
    }

    // A second restore: the count rises again and another copy stays.
    ASSERT_TRUE(restore_backup(*store_, file));
    EXPECT_EQ(store_->restore_count.load(), 2u);
    auto later = files_named("pre-restore-");
    std::erase_if(later, [](const std::string& name) { return !name.ends_with(".sqlite3"); });
    EXPECT_EQ(later.size(), 2u);  // besides the WAL files of the copy read above
    EXPECT_EQ(revision(), live_revision + 2);
}

TEST_F(BackupTest, OlderBackupIsMigratedInMemory) {
    const std::string old = path("old.sqlite3");
    testing::build_database_at(old, 5);
    {
        auto connection = open_connection(old);
        ASSERT_TRUE(connection);
        testing::insert_sample_rows(*connection, 5);
    }
    ASSERT_TRUE(restore_backup(*store_, old));
    EXPECT_EQ(read_user_version(db()).value(), kSchemaVersion);
    EXPECT_EQ(testing::query_text(db(), "SELECT group_concat(id) FROM resources ORDER BY id"),
              "f1,w1");
    EXPECT_EQ(count("SELECT count(*) FROM activity_origins WHERE activity_id='a1'"), 1);
    EXPECT_EQ(testing::search_snapshot(db()), testing::rebuilt_search_snapshot(db()));
    EXPECT_TRUE(files_named("before-schema-").empty());
    // The backup file itself is never written.
    auto backup_file = Connection::open(old, SQLITE_OPEN_READONLY);
    ASSERT_TRUE(backup_file);
    EXPECT_EQ(read_user_version(*backup_file).value(), 5u);
}

// A backup made by an older build holds the trigram table without letter case; it is restored,
// and the restored library has the table as migrate makes it now, with every document.
TEST_F(BackupTest, ABackupWithTheTrigramTableWithoutCaseGetsTheCurrentOne) {
    const std::string file =
        crafted_backup("older-trigrams.sqlite3",
                       "DROP TABLE search_tri; CREATE VIRTUAL TABLE search_tri USING fts5(text, "
                       "tokenize='trigram'); INSERT INTO search_tri(rowid,text) SELECT "
                       "rowid,name||char(10)||location FROM search_documents;");
    const auto definition = [](Connection& connection) {
        return testing::query_text(connection,
                                   "SELECT sql FROM sqlite_schema WHERE name='search_tri'");
    };
    const std::string current = definition(db());
    auto older = Connection::open(file, SQLITE_OPEN_READONLY);
    ASSERT_TRUE(older);
    ASSERT_NE(definition(*older), current);
    ASSERT_TRUE(restore_backup(*store_, file));
    EXPECT_EQ(definition(db()), current);
    EXPECT_EQ(testing::search_snapshot(db()), testing::rebuilt_search_snapshot(db()));
}

TEST_F(BackupTest, UntrustedBackupsAreRefusedAndTheLibraryUntouched) {
    expect_refused(path("missing.sqlite3"), kDatabaseFailure);
    EXPECT_FALSE(fs::exists(path("missing.sqlite3")));

    std::ofstream(path("text.sqlite3")) << std::string(5000, 'x');
    expect_refused(path("text.sqlite3"), kDatabaseFailure);
    std::ofstream(path("empty.sqlite3")).flush();
    expect_refused(path("empty.sqlite3"), kUnsupportedVersion);

    expect_refused(crafted_backup("v12.sqlite3", "PRAGMA user_version=12"), kUnsupportedVersion);
    expect_refused(crafted_backup("negative.sqlite3", "PRAGMA user_version=-1"),
                   kUnsupportedVersion);
    expect_refused(crafted_backup("dangling.sqlite3",
                                  "INSERT INTO workspace_resources VALUES('ws1','nope',0)"),
                   kIntegrityFailure);
    // A trigger could undo the reset of the authorisations within the restore itself.
    expect_refused(crafted_backup("trigger.sqlite3",
                                  "CREATE TRIGGER keep AFTER UPDATE ON file_grants BEGIN UPDATE "
                                  "file_grants SET active=1; END"),
                   kIntegrityFailure);
    expect_refused(crafted_backup("view.sqlite3", "CREATE VIEW seen AS SELECT id FROM resources"),
                   kIntegrityFailure);
    expect_refused(crafted_backup("table.sqlite3", "CREATE TABLE extra(x)"), kIntegrityFailure);
    expect_refused(crafted_backup("index.sqlite3", "CREATE INDEX extra ON resources(size)"),
                   kIntegrityFailure);
    expect_refused(crafted_backup("dropped.sqlite3", "DROP TABLE operations"), kDatabaseFailure);
    expect_refused(
        crafted_backup("origins.sqlite3", "DELETE FROM activity_origins"),
        AppError::make("database_error", "备份缺少必要的历史授权记录",
                       "The backup is missing required activity authorization records."));
}

// A pipe picked as the backup would make the open wait for a writer, forever; a device or a
// folder is no backup either. Each is refused unopened, as an unreadable file.
TEST_F(BackupTest, ABackupThatIsNoRegularFileIsRefusedUnopened) {
    const std::string pipe = path("pipe.sqlite3");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    fs::create_symlink(pipe, path("link-to-pipe.sqlite3"));
    fs::create_directory(path("folder.sqlite3"));
    for (const std::string& file :
         {pipe, path("link-to-pipe.sqlite3"), path("folder.sqlite3"), std::string("/dev/null")}) {
        expect_refused(file, kDatabaseFailure);
    }
}

// The backup is opened before the store lock is taken: a restore that waits to open its file
// (here a pipe the file system reports as a regular file, as when a file is swapped for one after
// the check) holds up no other change of the library.
TEST_F(BackupTest, ARestoreWaitingToOpenItsFileHoldsUpNoChange) {
    const std::string pipe = path("swapped.sqlite3");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    testing::HookedFileSystem files;
    platform::FileMetadata regular;
    regular.is_regular = true;
    files.script_metadata(pipe, regular);
    std::promise<void> checked;
    files.before_question(pipe, 1, [&] { checked.set_value(); });
    open_store(files);

    auto restoring = std::async(std::launch::async, [&] { return restore_backup(*store_, pipe); });
    EXPECT_EQ(checked.get_future().wait_for(std::chrono::minutes(1)), std::future_status::ready)
        << "the backup is opened unchecked";
    auto changing = std::async(std::launch::async, [&] {
        return apply(m::CreateWorkspace{"Meanwhile", std::nullopt});
    });
    EXPECT_EQ(changing.wait_for(std::chrono::minutes(1)), std::future_status::ready)
        << "the change waits for the restore";
    EXPECT_FALSE(release_pipe_reader(pipe, restoring));  // it reads an empty file
    EXPECT_TRUE(changing.get());
    EXPECT_EQ(count("SELECT count(*) FROM workspaces WHERE name='Meanwhile'"), 1);
}

// Library objects redefined under their own names, as a crafted backup can carry them: each
// passes SQLite's integrity check, and restored it would break later changes (a second web link
// at one address, a resource written without the extra column, a revision past 59) or searches.
TEST_F(BackupTest, ABackupWithARedefinedLibraryObjectIsRefused) {
    const std::string resources_with_extra_column =
        "(id TEXT PRIMARY KEY,kind TEXT NOT NULL CHECK(kind IN ('file','web')),name TEXT NOT "
        "NULL,location TEXT NOT NULL,identity TEXT,modified_at REAL NOT NULL DEFAULT 0,size REAL "
        "NOT NULL DEFAULT 0,status TEXT NOT NULL DEFAULT 'available',favorite INTEGER NOT NULL "
        "DEFAULT 0,created_at REAL NOT NULL,extra TEXT NOT NULL)";
    struct Case {
        const char* name;
        std::string change;
    };
    const Case cases[] = {
        {"unique-location-index",
         "DROP INDEX resources_location;CREATE UNIQUE INDEX resources_location ON "
         "resources(location) WHERE kind='web'"},
        {"required-extra-column",
         rebuilt_table("resources", resources_with_extra_column, "*,'x'") +
             "CREATE UNIQUE INDEX active_file_identity ON resources(identity) WHERE identity IS "
             "NOT NULL;"},
        {"bounded-counters",
         rebuilt_table("settings", "(key TEXT PRIMARY KEY, value INTEGER NOT NULL CHECK(value<60))",
                       "*")},
        {"derived-index",
         "DROP INDEX resources_modified_order;CREATE INDEX resources_modified_order ON "
         "resources(modified_at DESC,id) WHERE kind='file'"},
        {"index-made-a-trigger",
         "DROP INDEX resources_location;CREATE TRIGGER resources_location AFTER INSERT ON "
         "resources BEGIN SELECT 1; END"},
        {"other-tokenizer",
         "DROP TABLE search_short;CREATE VIRTUAL TABLE search_short USING fts5(tokens, "
         "detail=none, tokenize='porter')"},
        {"full-text-storage",
         "PRAGMA writable_schema=ON;UPDATE sqlite_schema SET sql=replace(sql,'block BLOB','block "
         "BLOB CHECK(length(block)<100)') WHERE name='search_tri_data';"},
    };
    for (const auto& c : cases) {
        const std::string file = crafted_backup(std::string(c.name) + ".sqlite3", c.change);
        {
            auto crafted = Connection::open(file, SQLITE_OPEN_READONLY);
            ASSERT_TRUE(crafted);
            ASSERT_EQ(testing::query_text(*crafted, "PRAGMA integrity_check"), "ok") << c.name;
        }
        expect_refused(file, kIntegrityFailure);
    }
}

// Older backups come through migrate, each with the definitions its steps give; none of the
// checks above refuses one that nobody touched.
TEST_F(BackupTest, AnUntouchedBackupOfEveryAcceptedVersionRestores) {
    std::vector<std::string> files;
    for (uint32_t version = 1; version < kSchemaVersion; ++version) {
        files.push_back(path("v" + std::to_string(version) + ".sqlite3"));
        testing::build_sample_database(files.back(), version);
    }
    // A version 7 whose scopes table was made before the retired flag: the step to 8 appends it.
    files.push_back(path("v7-before-the-flag.sqlite3"));
    testing::build_database_at(files.back(), 6);
    {
        auto connection = open_connection(files.back());
        ASSERT_TRUE(connection);
        ASSERT_TRUE(connection->exec(testing::kVersion7BeforeTheRetiredFlag));
        testing::insert_sample_rows(*connection, 7);
    }
    files.push_back(backup("v11.sqlite3"));
    uint64_t restores = 0;
    for (const auto& file : files) {
        SCOPED_TRACE(file);
        const auto restored = restore_backup(*store_, file);
        ASSERT_TRUE(restored) << restored.error().message_en;
        EXPECT_EQ(store_->restore_count.load(), ++restores);
        EXPECT_EQ(read_user_version(db()).value(), kSchemaVersion);
        EXPECT_EQ(testing::query_text(db(),
                                      "SELECT group_concat(id) FROM (SELECT id FROM "
                                      "resources WHERE id IN ('f1','w1') ORDER BY id)"),
                  "f1,w1");
    }
}

}  // namespace
}  // namespace ferncrest::core
