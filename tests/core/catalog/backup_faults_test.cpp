// A full disk or a failed write at any point of a backup or a restore: the live library stays as
// it was and intact, no backup file looks complete when it is not, and the failure carries the
// matching error.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/catalog/backup.h"
#include "core/catalog/mutations.h"
#include "tests/core/catalog/mutation_fixture.h"
#include "tests/core/fixtures/store_faults.h"

namespace ferncrest::core {
namespace {

namespace fs = std::filesystem;

// Declared ahead because the fixture's methods take a Fault by reference before the type is
// defined.
struct Fault;

class BackupFaultsTest : public testing::MutationFixture {
  protected:
    // The message is the same for every fault, so only the code tells a full disk from another
    // failed write.
    void expect_failure(const Status& outcome, const std::string& code) {
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error().code, code);
        EXPECT_EQ(outcome.error().message_en,
                  "The local data operation failed. Try again or check your backup.");
    }
    // Each write of the operation failing in turn under `fault`, until it gets through.
    void fail_backup(const Fault& fault);
    void fail_restore(const Fault& fault);
};

// A SQLite result code to inject, whether it is sticky, and the error code the operation must then
// report.
struct Fault {
    int code;
    bool sticky;
    std::string error;
};
const Fault kFullDisk{SQLITE_FULL, true, "storage_full"};
const Fault kWriteError{SQLITE_IOERR_WRITE, false, "database_error"};

void BackupFaultsTest::fail_backup(const Fault& fault) {
    const std::string destination = dir_.file("ferncrest-backup.sqlite3");
    const std::string before = testing::library_dump(db());
    testing::StoreFaults faults(*store_);
    // Runs the backup again and again with a later write failing each time. The destination is
    // removed before each run, since create_backup refuses an existing file with a conflict and
    // would never reach the write under test.
    const int failing_runs = testing::fail_at_each_write(
        faults, {.code = fault.code, .sticky = fault.sticky}, [&] { fs::remove(destination); },
        [&] { return create_backup(*store_, destination); },
        [&](const testing::FaultRun& run, const Status& saved) {
            SCOPED_TRACE("failing write " + std::to_string(run.nth));
            EXPECT_EQ(testing::library_dump(db()), before);
            // The run that gets through must leave a complete copy, equal to the live library.
            if (saved) {
                auto copy = Connection::open(destination, SQLITE_OPEN_READONLY);
                ASSERT_TRUE(copy);
                EXPECT_EQ(testing::library_dump(*copy), before);
                return;
            }
            expect_failure(saved, fault.error);
            // Searched without the extension, so that a leftover under a longer name is found too.
            EXPECT_TRUE(files_named("ferncrest-backup").empty());
        });
    // Without this the test would also pass if no fault had ever fired.
    EXPECT_GT(failing_runs, 3);
}

void BackupFaultsTest::fail_restore(const Fault& fault) {
    const std::string backup = dir_.file("ferncrest-backup.sqlite3");
    ASSERT_TRUE(create_backup(*store_, backup));
    // Makes the live library differ from the backup. A failed restore must keep this workspace and
    // a successful one must lose it.
    applied(mutations::CreateWorkspace{"After the backup", std::nullopt});
    const std::string before = testing::library_dump(db());
    testing::StoreFaults faults(*store_);
    // Nothing has to be prepared between runs: a failed restore leaves the library as it was, so
    // the next run starts from the same state.
    const int failing_runs = testing::fail_at_each_write(
        faults, {.code = fault.code, .sticky = fault.sticky}, [] {},
        [&] { return restore_backup(*store_, backup); },
        [&](const testing::FaultRun& run, const Status& restored) {
            SCOPED_TRACE("failing write " + std::to_string(run.nth));
            EXPECT_EQ(testing::query_text(db(), "PRAGMA integrity_check"), "ok");
            // After a success the library no longer equals the dump taken before, so that run is
            // checked below, once the loop has ended.
            if (restored) {
                return;
            }
            expect_failure(restored, fault.error);
            EXPECT_EQ(testing::library_dump(db()), before);
            EXPECT_EQ(store_->restore_count.load(), 0u);
            // A failed restore may leave its copy of the live library behind, but not one still
            // marked as partial.
            for (const auto& name : files_named("pre-restore-")) {
                EXPECT_EQ(name.find(".partial"), std::string::npos) << name;
            }
        });
    EXPECT_GT(failing_runs, 3);
    // The run that got through restored the backup.
    EXPECT_EQ(count("SELECT count(*) FROM workspaces WHERE name='After the backup'"), 0);
    // Failed runs do not count, so the total is one after all of them.
    EXPECT_EQ(store_->restore_count.load(), 1u);
}

TEST_F(BackupFaultsTest, FullDiskDuringABackup) {
    fail_backup(kFullDisk);
}
TEST_F(BackupFaultsTest, WriteErrorDuringABackup) {
    fail_backup(kWriteError);
}
TEST_F(BackupFaultsTest, FullDiskDuringARestore) {
    fail_restore(kFullDisk);
}
TEST_F(BackupFaultsTest, WriteErrorDuringARestore) {
    fail_restore(kWriteError);
}

}  // namespace
}  // namespace ferncrest::core
