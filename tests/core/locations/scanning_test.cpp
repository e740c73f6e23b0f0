/*
 * Runs real scans over a temporary tree and checks what they leave in the database: the files
 * recorded and their statuses, the location's counters and state, and the library's revision. Most
 * tests write files, manage a folder, scan it and read the rows back with SQL; scanning again
 * after changes on disk shows how existing rows follow their files. A hook on the walker lets a
 * test read the database, or change it or the disk, while a scan is under way. The last group
 * skips the walk and hands batches straight to the writer, which accepts them only while the
 * scan's generation and the store's restore count are still current.
 */
#include "core/locations/scanning.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/catalog/month_calendar.h"
#include "core/catalog/timeline.h"
#include "core/locations/scan_writer.h"
#include "platform/path_text.h"
#include "tests/core/locations/location_fixture.h"
#include "tests/support/file_access_override.h"
#include "tests/support/statement_steps.h"

namespace ferncrest::core {
namespace {

namespace fs = std::filesystem;

class ScanningTest : public testing::LocationFixture {
  protected:
    // A failed assertion here returns from this helper only: the test is marked as failed, but the
    // caller goes on with whatever the scan left behind.
    void scan(const std::string& id) {
        auto scanned = scan_location(*store_, id);
        ASSERT_TRUE(scanned) << scanned.error().message_en;
    }
    // Writes `files` files named f000.txt … under `folder`.
    void write_files(const std::string& folder, int files) {
        // The number is padded to three digits, so file 7 is `f007.txt`, a name that a later test
        // uses directly. The content is the number itself, which makes the files one to three
        // bytes long.
        for (int i = 0; i < files; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "/f%03d.txt", i);
            write_file(folder + name, std::to_string(i));
        }
    }
    // Counts over the whole library and whatever the status, so files marked missing and files of
    // other locations are included.
    int64_t files_recorded() { return count("SELECT count(*) FROM resources WHERE kind='file'"); }
    std::set<std::string> recorded_locations() {
        // Rows of any kind and status are read, so comparing the set for equality also shows that
        // nothing extra was recorded. Two resources at one location collapse into a single entry;
        // tests that care about that count rows instead.
        std::set<std::string> locations;
        auto statement = db().prepare("SELECT location FROM resources ORDER BY location").value();
        while (statement->step().value()) {
            locations.insert(statement->get_text(0).value());
        }
        return locations;
    }
};

TEST_F(ScanningTest, FilesGoToTheWriterInBatchesOfHundredAndAFinalBatch) {
    struct Case {
        int files;
        std::set<int64_t> progress_seen;  // `scanned` as stored while the walk went on
    };
    // With 250 files the stored count goes from 0 to 100 to 200 during the walk, and the last 50
    // are added only by the final batch. Exactly 100 files still show 100 before the walk is over,
    // so a batch is written once it is full and does not wait for a 101st file. An empty folder
    // shows 0 alone.
    const Case cases[] = {{250, {0, 100, 200}}, {100, {0, 100}}, {0, {0}}};
    int round = 0;
    for (const auto& c : cases) {
        const std::string name = "lib" + std::to_string(round++);
        folder(name);
        write_files(name, c.files);
        const std::string id = managed(name);
        std::set<int64_t> seen;
        // The hook reads the same stored number many times between two batches, hence a set. It
        // holds references to variables of this loop round, so it has to be cleared before the
        // round ends.
        walker_.set_hook([&](size_t) { seen.insert(location_number(id, "scanned")); });
        scan(id);
        walker_.set_hook(nullptr);
        EXPECT_EQ(seen, c.progress_seen) << c.files;
        EXPECT_EQ(location_field(id, "scan_state"), "completed");
        EXPECT_EQ(location_number(id, "scanned"), c.files);
        EXPECT_EQ(location_number(id, "failures"), 0);
    }
    // 250 + 100 + 0: the files of the earlier rounds stay in the library, as each round manages a
    // folder of its own.
    EXPECT_EQ(files_recorded(), 350);
}

TEST_F(ScanningTest, AScanTellsItsProgressOnceRunningAndAfterEveryFullBatch) {
    struct Case {
        int files;
        std::vector<int64_t> told;  // `scanned` as stored at each call, the state "running"
    };
    // Here the exact sequence of calls counts, not just the values: 250 files give three calls and
    // the remaining 50 give none. For an empty folder the call at the start is the only one.
    const Case cases[] = {{250, {0, 100, 200}}, {100, {0, 100}}, {0, {0}}};
    int round = 0;
    for (const auto& c : cases) {
        const std::string name = "told" + std::to_string(round++);
        folder(name);
        write_files(name, c.files);
        const std::string id = managed(name);
        std::vector<int64_t> told;
        // The callback reads the database rather than being given a number, so the scan must have
        // stored its state and count before it calls.
        auto scanned = scan_location(*store_, id, [&] {
            EXPECT_EQ(location_field(id, "scan_state"), "running") << c.files;
            told.push_back(location_number(id, "scanned"));
        });
        ASSERT_TRUE(scanned) << scanned.error().message_en;
        EXPECT_EQ(told, c.told) << c.files;
        EXPECT_EQ(location_field(id, "scan_state"), "completed");
    }
}

TEST_F(ScanningTest, AFirstScanRecordsFilesAndAnUnchangedRescanWritesNothingVisible) {
    const std::string a = write_file("lib/a.txt", "alpha");
    const std::string b = write_file("lib/sub/报告 b.md", "beta");
    // Set in seconds, while the database holds milliseconds: 1'600'000'000 becomes
    // 1'600'000'000'000 in the activity's time below.
    set_mtime(a, 1'600'000'000);
    const std::string id = managed("lib");
    const auto before = state();

    scan(id);
    EXPECT_EQ(recorded_locations(), (std::set<std::string>{a, b}));
    EXPECT_EQ(text("SELECT name FROM resources WHERE location='" + b + "'"), "报告 b.md");
    EXPECT_EQ(status_at(a), "available");
    EXPECT_EQ(count("SELECT CAST(size AS INTEGER) FROM resources WHERE location='" + a + "'"), 5);
    EXPECT_EQ(count("SELECT count(*) FROM activities WHERE kind='file_discovered' AND "
                    "source='filesystem'"),
              2);
    EXPECT_EQ(
        count("SELECT CAST(file_modified_at AS INTEGER) FROM activities a JOIN resources r ON "
              "r.id=a.resource_id WHERE r.location='" +
              a + "'"),
        1'600'000'000'000);
    EXPECT_EQ(count("SELECT count(*) FROM search_documents WHERE kind='file'"), 2);
    EXPECT_EQ(count("SELECT count(*) FROM activity_root_scopes"), 2);
    EXPECT_EQ(state().revision, before.revision + 1);  // one batch changed something
    EXPECT_EQ(state().permission_version, before.permission_version);

    const auto after_first = state();
    scan(id);
    EXPECT_EQ(state(), after_first);
    EXPECT_EQ(count("SELECT count(*) FROM activities"), 2);
    // Both links carry the location's current generation, the mark of having been seen by its
    // latest scan. It is kept up to date without touching the revision, which is why the state
    // above can stay equal.
    EXPECT_EQ(count("SELECT count(*) FROM file_roots WHERE generation=(SELECT generation FROM "
                    "scan_roots WHERE id='" +
                    id + "')"),
              2);
    EXPECT_EQ(location_field(id, "scan_state"), "completed");
}

TEST_F(ScanningTest, SkippedFoldersLinksPipesAndExclusionsAreNeitherEnteredNorCounted) {
    const std::string keep = write_file("lib/keep.txt");
    write_file("lib/.git/config");
    write_file("lib/node_modules/pkg/x.js");
    write_file("lib/src/.cache/c.bin");
    // From here on come near misses that must be scanned: other letter case, a plain file called
    // `.git`, and `builds` and `docs/older`, which merely begin like the exclusions `build` and
    // `docs/old`. The test needs a file system that tells `.git` from `.GIT`.
    const std::string upper = write_file("lib/.GIT/y.txt");
    const std::string git_file = write_file("lib/sub/.git");
    write_file("lib/build/out.o");
    write_file("lib/docs/old/a.txt");
    const std::string builds = write_file("lib/builds/x.txt");
    const std::string older = write_file("lib/docs/older/b.txt");
    write_file("outside/o.txt");
    // Four kinds of link: to a file already in the tree, to a folder outside the location, to a
    // folder that contains the link, and to nothing. Following the third would never end, and
    // following the second would record a file that is not in the location.
    fs::create_symlink(keep, tree("lib/link-to-file"));
    fs::create_directory_symlink(tree("outside"), tree("lib/link-out"));
    fs::create_directory_symlink(tree("lib"), tree("lib/sub/loop"));
    fs::create_symlink(tree("lib/nowhere"), tree("lib/dangling"));
    // Opening a pipe for reading blocks until something writes to it, so a scan that tried to read
    // this one would hang.
    ASSERT_EQ(::mkfifo(tree("lib/pipe").c_str(), 0600), 0);
    const std::string id = managed("lib");
    add_exclusion(id, "build");
    add_exclusion(id, "docs/old");

    scan(id);
    EXPECT_EQ(recorded_locations(), (std::set<std::string>{keep, upper, git_file, builds, older}));
    // The two counters tell skipping from failing: five files are counted, and none of the links,
    // the pipe or the skipped folders adds a failure that would turn the state into a partial one.
    EXPECT_EQ(location_number(id, "scanned"), 5);
    EXPECT_EQ(location_number(id, "failures"), 0);
    EXPECT_EQ(location_field(id, "scan_state"), "completed");
}

TEST_F(ScanningTest, TheApplicationsOwnDataFolderIsNotEntered) {
    const std::string note = write_file("notes/a.txt");
    // The whole temporary directory is managed here instead of one folder of the tree, so any
    // other file in it that the scan recorded would break the comparison with the single note.
    auto id = add_location(*store_, fs::canonical(dir_.path()).string());
    ASSERT_TRUE(id);

    scan(*id);
    EXPECT_EQ(recorded_locations(), std::set<std::string>{note});
    EXPECT_EQ(location_field(*id, "scan_state"), "completed");
}

TEST_F(ScanningTest, AnUnreadableFolderMakesAPartialFailureThatMarksNothingMissing) {
    const std::string a = write_file("lib/a.txt");
    const std::string b = write_file("lib/locked/b.txt");
    const std::string gone = write_file("lib/gone.txt");
    const std::string id = managed("lib");
    scan(id);
    ASSERT_EQ(files_recorded(), 3);

    // This file really is gone, and it lies outside the locked folder, so the next scan has a true
    // deletion to report alongside its failure.
    fs::remove(gone);
    {
        // Root ignores permission bits, so the test has to give up that power for the folder to be
        // unreadable at all. Both guards end with this block, the folder's first because locals
        // are destroyed in reverse order.
        const testing::WithoutFileAccessOverride as_a_user;
        const testing::Unreadable locked(tree("lib/locked"));
        scan(id);
    }
    EXPECT_EQ(location_field(id, "scan_state"), "partial_failure");
    EXPECT_EQ(location_number(id, "failures"), 1);
    // A scan with failures cannot tell a deleted file from one it could not reach, so it marks
    // nothing as missing, not even a file in a folder it did read. The deletion is reported by the
    // next complete scan.
    EXPECT_EQ(status_at(gone), "available");
    EXPECT_EQ(status_at(b), "available");

    scan(id);  // readable again
    EXPECT_EQ(location_field(id, "scan_state"), "completed");
    EXPECT_EQ(status_at(gone), "missing");
    EXPECT_EQ(status_at(a), "available");
    EXPECT_EQ(status_at(b), "available");
}

TEST_F(ScanningTest, NamesThatAreNotUtf8CountAsFailuresAndLoseNoBatch) {
    write_files("lib", 120);
    // The bytes FF and FE never occur in UTF-8. A hex escape in a string takes in all hex digits
    // that follow, so the space and the slash after these two are what end them.
    write_file(std::string("lib/bad\xff name.txt"));
    write_file(std::string("lib/dir\xfe/inner.txt"));
    const std::string id = managed("lib");

    scan(id);
    // 120 files make one full batch and a final one of 20, and both must survive the bad names.
    // The two failures are the file and the folder: the file inside the folder is not counted on
    // its own.
    EXPECT_EQ(files_recorded(), 120);
    EXPECT_EQ(location_number(id, "scanned"), 120);
    EXPECT_EQ(location_number(id, "failures"), 2);
    EXPECT_EQ(location_field(id, "scan_state"), "partial_failure");
}

TEST_F(ScanningTest, FilesNoLongerSeenBecomeMissingUnlessSomethingVouchesForThem) {
    const std::string deleted = write_file("lib/deleted.txt");
    const std::string replaced = write_file("lib/replaced.txt", "old");
    const std::string granted = write_file("lib/granted.txt");
    const std::string moved = write_file("lib/moved.txt");
    const std::string lib = managed("lib");
    const std::string other = managed("other");
    scan(lib);
    const std::string replaced_id = id_at(replaced);
    grant(id_at(granted));

    fs::remove(deleted);
    fs::remove(granted);
    // The path is removed first and then written again, so the new content belongs to a new file
    // and is not a save of the old one.
    fs::remove(replaced);
    write_file("lib/replaced.txt", "a different file");
    fs::rename(moved, tree("other/moved.txt"));
    // The order matters: were `lib` scanned first, the moved file would be marked missing, as the
    // next test shows.
    scan(other);  // the other location's latest scan now holds the moved file
    scan(lib);

    EXPECT_EQ(status_at(deleted), "missing");
    EXPECT_EQ(status_at(granted), "available");
    // Looked up by id, because the path now belongs to two resources: the old one, whose identity
    // is no longer confirmed, and the new one, which is available.
    EXPECT_EQ(text("SELECT status FROM resources WHERE id='" + replaced_id + "'"),
              "identity_unconfirmed");
    EXPECT_EQ(count("SELECT count(*) FROM resources WHERE location='" + replaced +
                    "' AND status='available'"),
              1);
    EXPECT_EQ(status_at(tree("other/moved.txt")), "available");
    // The four original resources plus the replacement. The moved file keeps its resource and adds
    // none.
    EXPECT_EQ(files_recorded(), 5);
}

TEST_F(ScanningTest, AFileMovedBetweenLocationsIsMissingUntilTheOtherLocationSeesIt) {
    const std::string moved = write_file("lib/moved.txt");
    const std::string lib = managed("lib");
    const std::string other = managed("other");
    scan(lib);
    const std::string id = id_at(moved);
    fs::rename(moved, tree("other/moved.txt"));

    // Scanned before the other location has seen the file, so nothing accounts for it yet and it
    // becomes missing.
    scan(lib);
    EXPECT_EQ(text("SELECT status FROM resources WHERE id='" + id + "'"), "missing");
    scan(other);
    EXPECT_EQ(text("SELECT status FROM resources WHERE id='" + id + "'"), "available");
    EXPECT_EQ(text("SELECT location FROM resources WHERE id='" + id + "'"),
              tree("other/moved.txt"));
    // Once the other location holds the file, scanning the old one again must not mark it missing
    // a second time.
    scan(lib);
    EXPECT_EQ(text("SELECT status FROM resources WHERE id='" + id + "'"), "available");
}

TEST_F(ScanningTest, ARescanFollowsSavesRenamesAndHardLinks) {
    const std::string saved = write_file("lib/saved.txt", "one");
    const std::string renamed = write_file("lib/renamed.txt");
    const std::string first_link = write_file("lib/a-link.txt");
    // Two names for one file share one identity and so one resource, which is why three files are
    // recorded below and not four.
    fs::create_hard_link(first_link, tree("lib/z-link.txt"));
    const std::string id = managed("lib");
    scan(id);
    ASSERT_EQ(files_recorded(), 3);
    const std::string saved_id = id_at(saved);
    const std::string renamed_id = id_at(renamed);
    // Which of the two names is recorded depends on the order of the walk, so the test reads it
    // instead of assuming it. The rescan must then keep that name and not switch to the other.
    const std::string link_path =
        text("SELECT location FROM resources WHERE name LIKE '%-link.txt'");
    const auto before = state();

    write_file("lib/saved.txt", "two and more");
    fs::rename(renamed, tree("lib/new name.txt"));
    scan(id);

    // "two and more" is 12 bytes. The row is found by its old id, so saving has kept the resource.
    EXPECT_EQ(count("SELECT CAST(size AS INTEGER) FROM resources WHERE id='" + saved_id + "'"), 12);
    EXPECT_EQ(count("SELECT count(*) FROM activities WHERE kind='file_modified' AND resource_id='" +
                    saved_id + "'"),
              1);
    EXPECT_EQ(text("SELECT location FROM resources WHERE id='" + renamed_id + "'"),
              tree("lib/new name.txt"));
    EXPECT_EQ(text("SELECT name FROM resources WHERE id='" + renamed_id + "'"), "new name.txt");
    // The one activity is the discovery from the first scan: a rename moves the resource and
    // records nothing new.
    EXPECT_EQ(count("SELECT count(*) FROM activities WHERE resource_id='" + renamed_id + "'"), 1);
    EXPECT_EQ(text("SELECT location FROM resources WHERE name LIKE '%-link.txt'"), link_path);
    EXPECT_EQ(files_recorded(), 3);
    // The save and the rename fall into one batch and together raise the revision by one.
    EXPECT_EQ(state().revision, before.revision + 1);
}

// A rescan notes the files it wrote (and that the statuses it changed hide nothing), so the
// month's calendar counted before it is brought up to date without a full count, and equals one.
TEST_F(ScanningTest, ARescanBringsTheCountedCalendarUpToDate) {
    write_file("lib/saved.txt", "one");
    const std::string renamed = write_file("lib/renamed.txt");
    const std::string gone = write_file("lib/gone.txt");
    const std::string id = managed("lib");
    scan(id);
    TimelineRequest request;
    // The month begins 15 days before the test clock's start, with a day being 86'400'000 ms. The
    // loop adds 32 boundaries, 0 to 31, which enclose 31 days; the clock's start falls on boundary
    // 15, the beginning of the 16th day.
    request.month_from = testing::FakeClock::kStart - 15 * 86'400'000.0;
    for (int day = 0; day <= 31; ++day)
        request.day_boundaries.push_back(request.month_from + day * 86'400'000.0);
    request.month_to = request.day_boundaries.back();
    request.filter = "all";
    request.basis = "observed";
    const auto first = timeline_page(*store_, request);
    ASSERT_TRUE(first);
    ASSERT_EQ(first->calendar.size(), 1u);
    EXPECT_EQ(first->calendar[0].count, 3u);

    // One change of each sort: a save, a rename, a deletion and a new file. Only the save and the
    // new file add activities to the month.
    write_file("lib/saved.txt", "two and more");
    fs::rename(renamed, tree("lib/Thumbs.db"));
    fs::remove(gone);
    write_file("lib/new.txt");
    scan(id);
    EXPECT_TRUE(calendar_update_for(request));
    const auto updated = timeline_page(*store_, request);
    ASSERT_TRUE(updated);
    (*calendar_cache(*store_).lock())->entries.clear();
    // With the cache entries dropped, this page has to count the month afresh, so the comparison
    // sets the updated calendar against a full count.
    const auto counted = timeline_page(*store_, request);
    ASSERT_TRUE(counted);
    EXPECT_EQ(updated->calendar, counted->calendar);
    ASSERT_EQ(counted->calendar.size(), 1u);
    // The three first discoveries still count, including those of the renamed and the deleted
    // file, and two activities are new: 3 + 2.
    EXPECT_EQ(counted->calendar[0].count, 5u);  // a modification and the new file's discovery
}

// What a scan costs depends on its location's files, not on the library's other files: no
// statement it runs walks them (one that did made a scan of a large library take hours).
TEST_F(ScanningTest, NoStatementOfAScanWalksTheLibrarysOtherFiles) {
    constexpr int kOtherFiles = 3000;
    // Fills the table directly with 3000 files, `x1` to `x3000`, that exist neither on disk nor in
    // a managed location, so the scan has no reason to visit them.
    sql("INSERT INTO resources(id,kind,name,location,identity,modified_at,size,created_at) WITH "
        "RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<?1) SELECT 'x'||i,'file',"
        "'x'||i||'.txt',?2||i||'.txt','id-x'||i,1,1,1 FROM n",
        kOtherFiles, tree("elsewhere/x"));
    write_files("lib", 20);
    const std::string id = managed("lib");
    // Created after the rows above are inserted, so that the insert, which is heavy by nature, is
    // not measured.
    const testing::StatementSteps steps;
    scan(id);
    // A deletion and a changed file make the second scan do its marking and updating work too, not
    // just confirm what it knows.
    fs::remove(tree("lib/f007.txt"));
    write_file("lib/f003.txt", "changed");
    scan(id);
    const auto heaviest = steps.heaviest();  // before the count below, which walks them all
    EXPECT_EQ(files_recorded(), kOtherFiles + 20);
    // Visiting each of the other files would take at least one step per row, so 3000 is the least
    // such a statement could show. The 20 files of the location leave ample room below that.
    EXPECT_LT(heaviest.steps, kOtherFiles) << heaviest.sql;
}

// Something happens to the location while its scan walks; the scan stops at its next check and
// leaves the state that the other party set exactly as it was.
TEST_F(ScanningTest, PauseRevokeRestoreAndANewerScanStopARunningScan) {
    struct Case {
        const char* what;
        std::function<void(const std::string& id)> act;
        int64_t files_after;
    };
    // When the action runs, the first batch of 100 is stored and the second is still filling. A
    // stopped scan drops those gathered files, so 100 links remain; the newer scan runs to its end
    // inside the hook and leaves all 300.
    const Case cases[] = {
        {"pause",
         [this](const std::string& id) {
             // Raising the generation is what makes the running scan out of date, besides the flag
             // and the state being set.
             sql("UPDATE scan_roots SET paused=1,generation=generation+1,scan_state='paused' "
                 "WHERE id=?",
                 id);
         },
         100},
        {"revoke",
         [this](const std::string& id) {
             sql("UPDATE scan_roots SET active=0,generation=generation+1,scan_state='cancelled' "
                 "WHERE id=?",
                 id);
         },
         100},
        {"restore", [this](const std::string&) { ++store_->restore_count; }, 100},
        {"newer scan",
         [this](const std::string& id) {
             // Without this, the inner scan would reach item 150 as well, call the hook again and
             // start yet another scan.
             walker_.set_hook(nullptr);
             ASSERT_TRUE(scan_location(*store_, id));
         },
         300},
    };
    int round = 0;
    for (const auto& c : cases) {
        const std::string name = "lib" + std::to_string(round++);
        write_files(name, 300);
        const std::string id = managed(name);
        std::string state_then;
        int64_t generation_then = -1;
        int64_t scanned_then = -1;
        walker_.set_hook([&](size_t items) {
            if (items == 150) {
                c.act(id);
                // Taken right after the action, so the comparisons below show that the stopped
                // scan wrote neither its own state nor its counters on its way out.
                state_then = location_field(id, "scan_state");
                generation_then = location_number(id, "generation");
                scanned_then = location_number(id, "scanned");
            }
        });
        // The helper asserts success: being stopped is a normal end for a scan and not an error.
        scan(id);
        walker_.set_hook(nullptr);
        EXPECT_EQ(location_field(id, "scan_state"), state_then) << c.what;
        EXPECT_EQ(location_number(id, "generation"), generation_then) << c.what;
        EXPECT_EQ(location_number(id, "scanned"), scanned_then) << c.what;
        EXPECT_EQ(count("SELECT count(*) FROM file_roots WHERE root_id='" + id + "'"),
                  c.files_after)
            << c.what;
    }
}

TEST_F(ScanningTest, ALocationFolderVanishingMidScanEndsItInterruptedWithNothingMissing) {
    write_files("lib", 300);
    const std::string id = managed("lib");
    // A complete scan first, so that all 300 files are known and available and the second scan
    // would have something to mark missing.
    scan(id);
    walker_.set_hook([&](size_t items) {
        if (items == 150) {
            // The files still exist under another name, but the location's path is gone in the
            // middle of the walk. That says nothing about single files, so only the locator turns
            // invalid and their statuses stay.
            fs::rename(tree("lib"), tree("lib-moved"));
        }
    });
    scan(id);
    EXPECT_EQ(location_field(id, "scan_state"), "partial_failure");
    EXPECT_EQ(count("SELECT valid FROM root_locators WHERE root_id='" + id + "'"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM resources WHERE status<>'available'"), 0);
    EXPECT_EQ(files_recorded(), 300);
}

TEST_F(ScanningTest, AScanStartsOnlyForAnActiveUnpausedUsableLocation) {
    write_file("lib/a.txt");
    write_file("gone/b.txt");
    write_file("removed/c.txt");
    const std::string paused = managed("lib");
    const std::string gone = managed("gone");
    const std::string removed = managed("removed");
    // Three ways to be unusable: paused, a folder gone with its locator already invalid, and a
    // folder gone that the database still believes in.
    sql("UPDATE scan_roots SET paused=1 WHERE id=?", paused);
    fs::remove_all(tree("gone"));
    sql("UPDATE root_locators SET valid=0 WHERE root_id=?", gone);
    fs::remove_all(tree("removed"));  // a disk taken away while the locator was still valid
    const auto before = state();

    auto refused = scan_location(*store_, paused);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), AppError::make("not_authorized", "扫描已暂停或授权已撤销",
                                              "Scanning is paused or authorization has been "
                                              "revoked."));
    // An id that does not exist gets the same code as a paused location.
    auto missing = scan_location(*store_, "no-such-location");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, "not_authorized");

    auto unavailable = scan_location(*store_, gone);
    ASSERT_FALSE(unavailable);
    EXPECT_EQ(unavailable.error().code, "root_unavailable");
    EXPECT_EQ(unavailable.error().message_en,
              "The managed location is unavailable. Reconnect the original folder or select it "
              "again.");
    // The locator was known to be invalid, so the refusal leaves the location's state as it was.
    EXPECT_EQ(location_field(gone, "scan_state"), "idle");

    auto taken_away = scan_location(*store_, removed);
    ASSERT_FALSE(taken_away);
    EXPECT_EQ(taken_away.error().code, "root_unavailable");
    EXPECT_EQ(location_field(removed, "scan_state"), "partial_failure");  // the locator flipped
    EXPECT_EQ(files_recorded(), 0);
    // Of the four refused scans only the last one changed something visible, by finding out that
    // its folder had gone.
    EXPECT_EQ(state().revision, before.revision + 1);
}

// The real file system, counting the calls that canonicalise a path below `folder` the long way
// (realpath(3) resolves every component of it, one system call or more each).
class CountingFiles final : public platform::FileSystem {
  public:
    explicit CountingFiles(std::string folder) : folder_(std::move(folder)) {}
    int canonical_paths() const { return canonical_paths_.load(); }

    platform::FsResult<std::string> canonical_path(const std::string& path) const override {
        // Only paths strictly below the folder are counted: resolving the location's own folder is
        // a fixed cost and does not grow with the number of files.
        if (platform::path_is_within(path, folder_) &&
            !platform::same_path_components(path, folder_)) {
            ++canonical_paths_;
        }
        return inner_.canonical_path(path);
    }
    // Passed on without counting, as are the remaining calls; the test limits `canonical_path`
    // alone.
    platform::FsResult<std::optional<platform::CanonicalEntry>> canonical_entry(
        const std::string& path) const override {
        return inner_.canonical_entry(path);
    }
    platform::FsResult<platform::FileMetadata> metadata(const std::string& path,
                                                        platform::LinkMode mode) const override {
        return inner_.metadata(path, mode);
    }
    platform::FsResult<platform::FileIdentityParts> identity(
        const std::string& path) const override {
        return inner_.identity(path);
    }
    platform::FsResult<std::string> read_prefix(const std::string& path,
                                                size_t size) const override {
        return inner_.read_prefix(path, size);
    }
    platform::FsStatus create_directories(const std::string& path) const override {
        return inner_.create_directories(path);
    }
    platform::FsStatus rename(const std::string& from, const std::string& to) const override {
        return inner_.rename(from, to);
    }
    platform::FsStatus remove_file(const std::string& path) const override {
        return inner_.remove_file(path);
    }

  private:
    const platform::FileSystem& inner_ = platform::system_file_system();
    const std::string folder_;
    // Mutable because the interface's methods are const and counting happens inside one of them.
    mutable std::atomic<int> canonical_paths_{0};
};

// A chain of folders 150 deep with a sibling folder holding one file at each level: no file is
// canonicalised from the root component by component (three times over, that was quadratic in
// the depth); the walk finds each file at its canonical path already.
TEST_F(ScanningTest, ADeepTreeIsScannedWithoutCanonicalisingEachFile) {
    constexpr int kDepth = 150;
    std::string level = "deep";
    // Round 0 writes `deep/s/f.txt`, round 1 `deep/l/s/f.txt`, and so on: one file per level, 150
    // in all. The last folder of the chain stays without a file.
    for (int i = 0; i < kDepth; ++i) {
        write_file(level + "/s/f.txt");
        level += "/l";
    }
    folder(level);
    const std::string id = managed("deep");
    // The location is added before the counting file system is put in place, so only calls made
    // from the reopening on can be counted.
    CountingFiles counting(tree("deep"));
    reopen(counting);
    scan(id);
    EXPECT_EQ(files_recorded(), kDepth);
    EXPECT_EQ(location_field(id, "scan_state"), "completed");
    EXPECT_EQ(counting.canonical_paths(), 0);
    reopen();  // before `counting` goes
}

// Calls the batch writer without a walk. `start` makes a scan current by hand, and `prepared`
// builds an entry from the file on disk, so the file has to exist at that moment even if the test
// removes it afterwards.
class ScanWriterTest : public ScanningTest {
  protected:
    // A started scan of `relative` (its state "running" with a new generation).
    ScanIdentity start(const std::string& id) {
        // The generation is raised before it is read back, so the identity returned is the current
        // one. Calling this again for the same location makes the earlier identity out of date.
        sql("UPDATE scan_roots SET generation=generation+1,scan_state='running' WHERE id=?", id);
        return ScanIdentity{id, location_number(id, "generation"), store_->restore_count.load()};
    }
    ScannedFile prepared(const std::string& path, const std::string& location_folder) {
        platform::WalkItem item;
        item.path = path;
        item.kind = platform::EntryKind::file;
        item.depth = 1;
        auto file = prepare_scanned_file(item, *store_, location_folder);
        EXPECT_TRUE(file);
        // The failed expectation does not stop the test; an empty entry is returned so that there
        // is something to go on with.
        return file ? *file : ScannedFile{};
    }
};

TEST_F(ScanWriterTest, AnEmptyBatchStoresTheCountersAndChangesNothingElse) {
    const std::string id = managed("lib");
    const ScanIdentity scan = start(id);
    const auto before = state();
    std::vector<ScannedFile> batch;
    ScanCounters counters{7, 3};
    auto written = write_scan_batch(*store_, scan, batch, counters);
    ASSERT_TRUE(written);
    EXPECT_TRUE(*written);
    EXPECT_EQ(location_number(id, "scanned"), 7);
    EXPECT_EQ(location_number(id, "failures"), 3);
    // Storing counters is not a visible change, so the revision does not move.
    EXPECT_EQ(state(), before);
}

TEST_F(ScanWriterTest, AFileGoneBeforeItsBatchIsCountedAndTheRestIsWritten) {
    const std::string a = write_file("lib/a.txt");
    const std::string b = write_file("lib/b.txt");
    const std::string c = write_file("lib/c.txt");
    const std::string id = managed("lib");
    const ScanIdentity scan = start(id);
    // All three are prepared while they are still files. What happens to `b` and `c` next can only
    // be noticed by the writer, which therefore has to look at the disk again.
    std::vector<ScannedFile> batch = {prepared(a, tree("lib")), prepared(b, tree("lib")),
                                      prepared(c, tree("lib"))};
    fs::remove(b);
    fs::remove(c);
    fs::create_directory(c);  // replaced by a folder
    ScanCounters counters{3, 0};
    ASSERT_TRUE(write_scan_batch(*store_, scan, batch, counters).value());
    // The batch is emptied of the failed entries too, so they are not tried again with the next
    // one. The failures, one for `b` and one for `c`, appear both in the caller's counters and in
    // the stored row.
    EXPECT_TRUE(batch.empty());
    EXPECT_EQ(counters.failures, 2);
    EXPECT_EQ(recorded_locations(), std::set<std::string>{a});
    EXPECT_EQ(location_number(id, "failures"), 2);
}

TEST_F(ScanWriterTest, ABatchOfAScanNoLongerCurrentWritesNothing) {
    const std::string a = write_file("lib/a.txt");
    const std::string id = managed("lib");
    const ScanIdentity scan = start(id);
    std::vector<ScannedFile> batch = {prepared(a, tree("lib"))};
    ScanCounters counters{1, 0};

    start(id);  // a newer scan
    auto written = write_scan_batch(*store_, scan, batch, counters);
    ASSERT_TRUE(written);
    // An outdated scan is told false, not given an error, and its batch and the location's
    // counters are left alone.
    EXPECT_FALSE(*written);
    EXPECT_EQ(batch.size(), 1U);
    EXPECT_EQ(files_recorded(), 0);
    EXPECT_EQ(location_number(id, "scanned"), 0);

    // The generation is made current again, so that only the restore count differs and must by
    // itself be enough to refuse the batch.
    ScanIdentity restored = scan;
    restored.generation = location_number(id, "generation");
    ++store_->restore_count;
    EXPECT_FALSE(write_scan_batch(*store_, restored, batch, counters).value());
    EXPECT_EQ(files_recorded(), 0);
}

TEST_F(ScanWriterTest, APoisonedScanWriterIsReportedWithItsOwnText) {
    const std::string id = managed("lib");
    const ScanIdentity scan = start(id);
    // Even an empty batch has to take the writer's lock, so the broken lock is reported although
    // there is nothing to write.
    store_->locks.poison_scan_writer();
    std::vector<ScannedFile> batch;
    ScanCounters counters;
    auto written = write_scan_batch(*store_, scan, batch, counters);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), AppError::make("internal_error", "扫描写入锁不可用",
                                              "The scan writer is unavailable."));
}

}  // namespace
}  // namespace ferncrest::core
