/*
 * Picks folders as managed locations and runs their jobs, on real folders that are moved, replaced
 * and linked between steps. add_location recognises a folder by its identity or by its recorded
 * path, and the tests pull the two apart to see which id comes back and what happens to the old
 * paths. States such as paused or revoked are written straight into the database, after the
 * location has been added. run_location_job is then checked for what it does in each of these
 * states.
 */
#include "core/locations/location_jobs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "tests/core/locations/location_fixture.h"

namespace ferncrest::core {
namespace {

namespace fs = std::filesystem;

class LocationJobsTest : public testing::LocationFixture {
  protected:
    // Returned as a set because the query asks for no order, so comparisons don't depend on how
    // the rows come back.
    std::set<std::string> aliases(const std::string& id) {
        std::set<std::string> paths;
        auto statement =
            db().prepare("SELECT path FROM root_aliases WHERE root_id='" + id + "'").value();
        while (statement->step().value()) {
            paths.insert(statement->get_text(0).value());
        }
        return paths;
    }
    // Unlike managed(), takes a full path and creates nothing, so a test decides itself what
    // stands there. A failure gives an empty id.
    std::string pick(const std::string& path) {
        auto id = add_location(*store_, path);
        EXPECT_TRUE(id) << (id ? "" : id.error().message_en);
        return id ? *id : "";
    }
};

TEST_F(LocationJobsTest, PickingAFolderAgainKeepsItsIdAndRecordsWhereItWas) {
    const std::string a = folder("A");
    const auto before = state();
    const std::string id = pick(a);
    EXPECT_EQ(location_field(id, "path"), a);
    EXPECT_EQ(count("SELECT valid FROM root_locators WHERE root_id='" + id + "'"), 1);
    EXPECT_EQ(text("SELECT identity FROM root_locators WHERE root_id='" + id + "'"),
              identity_of(a));
    EXPECT_EQ(state().revision, before.revision + 1);
    EXPECT_EQ(state().permission_version, before.permission_version + 1);

    // Puts the location into a state that picking has to repair. The 5 is a marker: it must
    // survive, while the pause, the scan state and the invalid locator are reset.
    sql("UPDATE scan_roots SET paused=1,scan_state='paused',scanned=5 WHERE id=?", id);
    sql("UPDATE root_locators SET valid=0 WHERE root_id=?", id);
    EXPECT_EQ(pick(a), id);
    EXPECT_TRUE(aliases(id).empty());
    EXPECT_EQ(location_number(id, "generation"), 1);
    EXPECT_EQ(location_number(id, "paused"), 0);
    EXPECT_EQ(location_field(id, "scan_state"), "idle");
    EXPECT_EQ(location_number(id, "scanned"), 5);
    EXPECT_EQ(count("SELECT valid FROM root_locators WHERE root_id='" + id + "'"), 1);
    // Two picks make two steps; the direct updates in between don't touch the revision.
    EXPECT_EQ(state().revision, before.revision + 2);

    // The renamed folder keeps its identity, so the id is found although the path is new, and the
    // path left behind becomes an alias. After the second move the aliases are A and B, and C is
    // the current path.
    fs::rename(a, tree("B"));
    EXPECT_EQ(pick(tree("B")), id);
    EXPECT_EQ(aliases(id), std::set<std::string>{a});
    fs::rename(tree("B"), tree("C"));
    EXPECT_EQ(pick(tree("C")), id);
    EXPECT_EQ(aliases(id), (std::set<std::string>{a, tree("B")}));
    EXPECT_EQ(location_field(id, "path"), tree("C"));

    // Here only the path matches. The id stays, the locator takes the new folder's identity, and
    // the aliases, which told where the removed folder had been, are dropped.
    fs::remove(tree("C"));
    fs::create_directory(tree("C"));  // a new folder under the same name
    EXPECT_EQ(pick(tree("C")), id);
    EXPECT_TRUE(aliases(id).empty());
    EXPECT_EQ(text("SELECT identity FROM root_locators WHERE root_id='" + id + "'"),
              identity_of(tree("C")));
}

TEST_F(LocationJobsTest, ARevokedLegacyOrNestedFolderComesBackAsItsOwnLocation) {
    const std::string revoked = pick(folder("revoked"));
    // A revoked location is reactivated under its old id instead of getting a second row.
    sql("UPDATE scan_roots SET active=0 WHERE id=?", revoked);
    EXPECT_EQ(pick(tree("revoked")), revoked);
    EXPECT_EQ(location_number(revoked, "active"), 1);

    // Found by its path, the location keeps the id it was given here and ends up with exactly one
    // locator.
    add_root("legacy", folder("legacy"));
    EXPECT_EQ(pick(tree("legacy")), "legacy");
    EXPECT_EQ(count("SELECT count(*) FROM root_locators WHERE root_id='legacy'"), 1);

    // Lying inside another active location does not merge the folder into it.
    const std::string nested = pick(folder("revoked/inner"));
    EXPECT_NE(nested, revoked);
    fs::create_directory_symlink(tree("revoked/inner"), tree("shortcut"));
    EXPECT_EQ(pick(tree("shortcut")), nested);  // the folder it leads to
}

TEST_F(LocationJobsTest, PickingRefusesWhatIsNoFolderOrBelongsToAnotherLocation) {
    const std::string file = write_file("file.txt");
    auto not_folder = add_location(*store_, file);
    ASSERT_FALSE(not_folder);
    EXPECT_EQ(not_folder.error(),
              AppError::make("invalid_input", "请选择目录", "Select a folder."));

    auto gone = add_location(*store_, tree("missing"));
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().code, "resource_unavailable");

    auto bad_name = add_location(*store_, folder(std::string("bad\xff")));
    ASSERT_FALSE(bad_name);
    EXPECT_EQ(bad_name.error(), AppError::make("invalid_input", "目录名称编码暂不支持",
                                               "The folder name encoding is not supported."));

    // X's folder is moved to where Y's was: its identity says X, its path says Y.
    const std::string x = pick(folder("X"));
    const std::string y = pick(folder("Y"));
    fs::remove(tree("Y"));
    fs::rename(tree("X"), tree("Y"));
    const auto before = state();
    // Identity points to X and path to Y. Following either would take the folder or the path from
    // the other location, so the pick is refused and neither counter moves.
    auto clash = add_location(*store_, tree("Y"));
    ASSERT_FALSE(clash);
    EXPECT_EQ(clash.error(), AppError::make("conflict", "此路径已属于另一管理位置，请先核对授权",
                                            "This path belongs to another managed location. "
                                            "Review its authorization first."));
    EXPECT_EQ(state(), before);
    // Shows that the clash really was between two locations.
    EXPECT_NE(x, y);
}

TEST_F(LocationJobsTest, ALocationJobScansAnUnpausedLocationAndOnlyRechecksAPausedOne) {
    write_file("lib/a.txt");
    write_file("paused/b.txt");
    const std::string lib = managed("lib");
    const std::string paused = managed("paused");
    sql("UPDATE scan_roots SET paused=1,scan_state='paused' WHERE id=?", paused);

    // The scan records lib/a.txt, which gives the one resource counted below.
    ASSERT_TRUE(run_location_job(*store_, lib));
    EXPECT_EQ(location_field(lib, "scan_state"), "completed");
    EXPECT_EQ(count("SELECT count(*) FROM resources"), 1);

    // The job succeeds for a paused location too, but paused/b.txt is not recorded: the count
    // stays at 1 and the state stays paused.
    ASSERT_TRUE(run_location_job(*store_, paused));
    EXPECT_EQ(location_field(paused, "scan_state"), "paused");
    EXPECT_EQ(count("SELECT count(*) FROM resources"), 1);

    sql("UPDATE scan_roots SET active=0 WHERE id=?", lib);
    // A revoked location and an id that never existed get the same answer, so a caller cannot tell
    // them apart.
    for (const std::string& id : {lib, std::string("no-such-location")}) {
        auto refused = run_location_job(*store_, id);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), AppError::make("not_authorized", "目录授权已撤销",
                                                  "Folder authorization has been revoked."));
    }
}

}  // namespace
}  // namespace ferncrest::core
