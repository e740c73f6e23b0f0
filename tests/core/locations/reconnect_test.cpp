/*
 * Moves real folders on disk and checks that recorded files are found again through their
 * location's former paths. Most tests start from moved_location, which leaves the awkward state on
 * purpose: the location knows its new folder, while the resource rows still hold the old paths.
 * The recheck calls then either rewrite a row or leave it alone, and the tests tell the two apart
 * by the returned bool, the row itself and the catalog counters from state(). The last tests go
 * one level up, to calls that check whole locations and store whether their folders can be
 * reached.
 */
#include "core/locations/reconnect.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/locations/scanning.h"
#include "tests/core/locations/location_fixture.h"

namespace ferncrest::core {
namespace {

namespace fs = std::filesystem;

class ReconnectTest : public testing::LocationFixture {
  protected:
    // A location at tree/`from` holding the files, scanned, then moved to tree/`to` and picked
    // there again (so tree/`from` is its alias) and paused.
    std::string moved_location(const std::string& from, const std::string& to) {
        const std::string id = managed(from);
        // The scan must come before the rename: it records the files under the old path, and those
        // rows are what the tests later recheck.
        EXPECT_TRUE(scan_location(*store_, id));
        fs::rename(tree(from), tree(to));
        // Getting the same id back shows that the moved folder was recognised as the existing
        // location and not added as a second one.
        EXPECT_EQ(managed(to), id);
        sql("UPDATE scan_roots SET paused=1,scan_state='paused' WHERE id=?", id);
        return id;
    }
    std::string location_of(const std::string& resource_id) {
        // The id is joined into the SQL text, so it must not contain a single quote.
        return text("SELECT location FROM resources WHERE id='" + resource_id + "'");
    }
};

TEST_F(ReconnectTest, AFileOfAMovedLocationIsFoundUnderItsNewPath) {
    const std::string old_path = write_file("A/sub/f.txt");
    const std::string id = moved_location("A", "B");
    // The move changed no resource row, so the old path still finds the record.
    const std::string resource = id_at(old_path);

    auto found = recheck_location_file(*store_, resource, std::nullopt);
    ASSERT_TRUE(found) << found.error().message_en;
    // True means the row was moved to the new path: A/sub/f.txt loses the alias A and gains B,
    // which gives B/sub/f.txt.
    EXPECT_TRUE(*found);
    EXPECT_EQ(location_of(resource), tree("B/sub/f.txt"));
    EXPECT_EQ(status_at(tree("B/sub/f.txt")), "available");

    const auto before = state();
    EXPECT_FALSE(recheck_location_file(*store_, resource, id).value());  // already in place
    // Equal counters show that a recheck with nothing to move does not raise the revision.
    EXPECT_EQ(state(), before);
}

TEST_F(ReconnectTest, CandidatesThatAreNoFileOrAnotherFileAreSkipped) {
    const std::string old_path = write_file("X/Y/f.txt");
    const std::string id = moved_location("X", "C");
    const std::string resource = id_at(old_path);
    // Two aliases lead to two candidates: C/f.txt (from X/Y, the longer one) and C/Y/f.txt.
    sql("INSERT INTO root_aliases VALUES(?,?)", id, tree("X/Y"));
    // A folder now sits at the first candidate, C/f.txt. Something exists there, but it is no
    // file, so the search has to go on to C/Y/f.txt.
    fs::create_directory(tree("C/f.txt"));

    EXPECT_TRUE(recheck_location_file(*store_, resource, id).value());
    EXPECT_EQ(location_of(resource), tree("C/Y/f.txt"));

    const std::string gone = write_file("D/g.txt");
    const std::string other = moved_location("D", "E");
    const std::string gone_id = id_at(gone);
    fs::remove(tree("E/g.txt"));
    // The path is right but the file is a new one, so its identity differs from the recorded one.
    // Matching by path alone would attach the record to the wrong file.
    write_file("E/g.txt", "another file");
    EXPECT_FALSE(recheck_location_file(*store_, gone_id, other).value());
    fs::remove(tree("E/g.txt"));
    // Now the candidate does not exist at all. This too is a plain false and not an error.
    EXPECT_FALSE(recheck_location_file(*store_, gone_id, other).value());
    // A search without a result leaves the record as it was: old location, status still
    // "available".
    EXPECT_EQ(location_of(gone_id), gone);
    EXPECT_EQ(status_at(gone), "available");
}

TEST_F(ReconnectTest, ACandidateWhoseRecordChangedMeanwhileIsRefusedInsideTheTransaction) {
    const std::string old_path = write_file("A/f.txt");
    const std::string id = moved_location("A", "B");
    const std::string resource = id_at(old_path);
    auto connection = connect();
    const auto locators = load_root_locators(connection).value();
    ASSERT_EQ(locators.size(), 1U);
    // The candidate freezes what was seen before the write: the locator snapshot, the resource,
    // the identity of the file on disk, and the old and new paths. The write has to compare these
    // with the database again.
    LocationFileCandidate candidate(platform(), locators.front(), resource,
                                    identity_of(tree("B/f.txt")), old_path, tree("B/f.txt"));

    // The record moves elsewhere after the candidate was built, so its old path no longer matches
    // the row.
    sql("UPDATE resources SET location='/elsewhere/f.txt' WHERE id=?", resource);
    auto refused = core::add_file(*store_, tree("B/f.txt"), std::nullopt, false, candidate.identity,
                                  &candidate);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), location_changed_error());
    EXPECT_EQ(location_of(resource), "/elsewhere/f.txt");

    // Puts the location back so that the next refusal can come only from the raised counters.
    sql("UPDATE resources SET location=? WHERE id=?", old_path, resource);
    bump(true);  // an authorisation changed somewhere
    // The same candidate is used again on purpose: its locator still carries the counters from
    // before the bump.
    auto stale = core::add_file(*store_, tree("B/f.txt"), std::nullopt, false, candidate.identity,
                                &candidate);
    ASSERT_FALSE(stale);
    EXPECT_EQ(stale.error(), location_changed_error());
    EXPECT_EQ(id, locators.front().root_id);
}

TEST_F(ReconnectTest, OnlyFileResourcesWithAnIdentityAreRechecked) {
    add_web("web", "Example");
    EXPECT_FALSE(recheck_location_file(*store_, "web", std::nullopt).value());
    EXPECT_FALSE(recheck_location_file(*store_, "no-such-resource", std::nullopt).value());
    add_file("nameless", "n.txt", tree("n.txt"), std::nullopt, 0);
    // Unlike the two calls above, which succeed with false, this one fails, so a caller has to
    // tell "nothing to do" from an error.
    auto refused = recheck_location_file(*store_, "nameless", std::nullopt);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, "database_error");
}

TEST_F(ReconnectTest, APausedLocationsFilesAreRecheckedPageByPage) {
    for (int i = 0; i < 250; ++i) {
        write_file("A/f" + std::to_string(i) + ".txt", std::to_string(i));
    }
    const std::string id = moved_location("A", "B");
    ASSERT_TRUE(recheck_location_files(*store_, id));
    // The count must equal the number of files written; a row skipped between two pages would
    // leave it below 250.
    EXPECT_EQ(count("SELECT count(*) FROM resources WHERE location LIKE '" + tree("B") + "/%'"),
              250);

    sql("UPDATE scan_roots SET paused=0 WHERE id=?", id);
    const auto before = state();
    ASSERT_TRUE(recheck_location_files(*store_, id));  // not paused: nothing to do
    EXPECT_EQ(state(), before);

    sql("UPDATE scan_roots SET paused=1 WHERE id=?", id);
    // The folder B is still on disk. The stored flag alone is enough to make the recheck refuse.
    sql("UPDATE root_locators SET valid=0 WHERE root_id=?", id);
    auto unavailable = recheck_location_files(*store_, id);
    ASSERT_FALSE(unavailable);
    EXPECT_EQ(unavailable.error().code, "root_unavailable");
}

TEST_F(ReconnectTest, CheckingLocationsRechecksPausedOnesAndReportsAnUnavailableOneLast) {
    const std::string moved = write_file("A/f.txt");
    const std::string paused = moved_location("A", "B");
    const std::string resource = id_at(moved);
    write_file("gone/g.txt");
    const std::string gone = managed("gone");
    fs::remove_all(tree("gone"));

    // The call fails because of the missing folder, yet the checks below show that its flag was
    // cleared and the paused location's file was moved. The error does not undo or cut short the
    // other work.
    auto checked = check_locations(*store_);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().code, "root_unavailable");
    EXPECT_EQ(count("SELECT valid FROM root_locators WHERE root_id='" + gone + "'"), 0);
    EXPECT_EQ(location_of(resource), tree("B/f.txt"));
    EXPECT_NE(paused, gone);

    folder("gone");  // a new folder under the old name is not the location's folder
    EXPECT_EQ(reconnect_locations(*store_).error().code, "root_unavailable");
}

TEST_F(ReconnectTest, AFolderBackAtItsPathIsReconnected) {
    write_file("lib/a.txt");
    const std::string id = managed("lib");
    const auto before = state();
    ASSERT_TRUE(reconnect_locations(*store_));
    EXPECT_EQ(state(), before);

    fs::rename(tree("lib"), tree("away"));
    // The call reports failure but still stores the flag as 0, as the next line shows.
    ASSERT_FALSE(reconnect_locations(*store_));
    EXPECT_EQ(count("SELECT valid FROM root_locators WHERE root_id='" + id + "'"), 0);
    fs::rename(tree("away"), tree("lib"));
    ASSERT_TRUE(reconnect_locations(*store_));
    EXPECT_EQ(count("SELECT valid FROM root_locators WHERE root_id='" + id + "'"), 1);
    // Having the folder back does not make the location count as scanned; it stays marked for
    // another scan.
    EXPECT_EQ(location_field(id, "scan_state"), "partial_failure");
    // Two flips, 1 to 0 and 0 to 1, each raise the permission version by one. The first call,
    // which found nothing changed, adds nothing.
    EXPECT_EQ(state().permission_version, before.permission_version + 2);
}

}  // namespace
}  // namespace ferncrest::core
