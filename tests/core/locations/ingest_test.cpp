/*
 * Brings dropped files into a library and checks what each import leaves behind, using real files
 * under a temporary tree. Paths go through collect_ingest_items, which gives each one an identity
 * or an error, and then import_files, which answers with one result per item. Most tests run both
 * steps through the fixture's helpers; those that need a stale, hand-made or oversized list call
 * the steps themselves. Results are then compared with the rows written and with the two catalog
 * counters, revision and permission_version. The last test calls add_file directly to follow its
 * recheck hook.
 */
#include "core/locations/ingest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/core/locations/location_fixture.h"

namespace ferncrest::core {
namespace {

namespace fs = std::filesystem;

class IngestTest : public testing::LocationFixture {
  protected:
    // Runs the check and the import back to back, so a file cannot be changed in between by the
    // test. A failure of the whole call is recorded and gives an empty list, so callers that index
    // into the result assert its size first.
    std::vector<ImportItem> import(const std::vector<std::string>& paths, bool authorize,
                                   const std::optional<std::string>& workspace = std::nullopt) {
        auto items = collect_ingest_items(*store_, paths);
        auto imported = import_files(*store_, items, workspace, authorize);
        EXPECT_TRUE(imported);
        return imported ? *imported : std::vector<ImportItem>{};
    }
    // An empty result becomes a default ImportItem, whose status then fails the caller's
    // comparison.
    ImportItem import_one(const std::string& path, bool authorize,
                          const std::optional<std::string>& workspace = std::nullopt) {
        auto items = import({path}, authorize, workspace);
        return items.empty() ? ImportItem{} : items.front();
    }
    // The result expected for a refused file: it has no resource id, so comparing against it also
    // proves that none was handed out.
    static ImportItem failed(const std::string& path, std::string_view code_status,
                             std::string_view zh, std::string_view en) {
        return ImportItem{path, std::string(code_status), std::nullopt, std::string(zh),
                          std::string(en)};
    }
    // Counts over the whole library, not per file, so the expected numbers include what earlier
    // steps of the same test wrote.
    int64_t activities(const std::string& kind) {
        return count("SELECT count(*) FROM activities WHERE kind='" + kind + "'");
    }
    // The resources of the last change noted for the calendar, when it raised the revision to
    // the current one.
    std::optional<std::vector<std::string>> last_noted() {
        // A change noted at an older revision gives nullopt, so a step that raised the revision
        // without noting its resources cannot pass on a leftover note.
        const uint32_t revision = state().revision;
        const auto change = last_noted_change();
        if (!change || change->revision != revision)
            return std::nullopt;
        return change->resources;
    }
};

TEST_F(IngestTest, AtMostAThousandItemsAreImportedAtOnce) {
    // Each item already carries an error, so no file called "x" has to exist: the call succeeds
    // and every item fails on its own.
    const std::vector<IngestItem> thousand(
        1000, IngestItem{"x", std::nullopt, AppError::make("resource_unavailable", "z", "e")});
    auto accepted = import_files(*store_, thousand, std::nullopt, false);
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->size(), 1000U);
    EXPECT_EQ(accepted->back().status, "failed");

    // One item over the limit refuses the whole call before any item is handled, even though
    // authorization is given.
    std::vector<IngestItem> too_many(1001, IngestItem{write_file("a.txt"), "win:1", std::nullopt});
    auto refused = import_files(*store_, too_many, std::nullopt, true);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), AppError::make("invalid_input", "每次最多添加 1000 项",
                                              "Add up to 1,000 items at a time."));
    EXPECT_EQ(count("SELECT count(*) FROM resources"), 0);
    // An empty list is a success with no results, not invalid input.
    EXPECT_TRUE(import_files(*store_, {}, std::nullopt, false).value().empty());
}

TEST_F(IngestTest, EachPathIsCheckedOnItsOwn) {
    const std::string file = write_file("drop/a.txt");
    const std::string dir = folder("drop/folder");
    const std::string vanished = tree("drop/vanished.txt");
    // The byte 0xff never occurs in UTF-8. The file system under the test must accept such a name
    // for the file to exist at all.
    const std::string bad_name = write_file(std::string("drop/bad\xff.txt"));
    const std::string link = tree("drop/link.txt");
    fs::create_symlink(file, link);

    // Results come back in the order of the paths. The failing ones stand first to show that they
    // don't stop the rest, and the file precedes its link so that the link finds it already added.
    const auto items = import({dir, vanished, bad_name, file, link}, true);
    ASSERT_EQ(items.size(), 5U);
    EXPECT_EQ(items[0], failed(dir, "failed", "请拖入文件；文件夹请使用添加管理位置",
                               "Drop files here. For folders, use Add location."));
    EXPECT_EQ(items[1], failed(vanished, "failed", "位置不可访问，请检查权限或磁盘连接",
                               "This location is unavailable. Check access permissions or the "
                               "disk connection."));
    EXPECT_EQ(items[2], failed(bad_name, "failed", "文件名称编码不受支持",
                               "The filename encoding is not supported."));
    EXPECT_EQ(items[3].status, "added");
    // A link to the same file is the same resource, under the file's own path.
    EXPECT_EQ(items[4].status, "already_present");
    EXPECT_EQ(items[4].resource_id, items[3].resource_id);
    EXPECT_EQ(items[4].path, link);
    EXPECT_EQ(text("SELECT location FROM resources"), file);
    EXPECT_EQ(IngestItem{}.identity, std::nullopt);
    // With neither an identity nor an error the item was never checked, and it is refused even
    // though the file is in the library and authorization is given.
    const auto unchecked =
        import_files(*store_, {IngestItem{file, std::nullopt, std::nullopt}}, std::nullopt, true);
    EXPECT_EQ(unchecked.value().front(),
              failed(file, "failed", "无法确认拖入文件身份，请重新拖入",
                     "The dropped file identity could not be confirmed. Drop it again."));
}

TEST_F(IngestTest, AFileOutsideEveryLocationNeedsAGrant) {
    const std::string file = write_file("loose/a.txt", "abc");
    const auto before = state();
    EXPECT_EQ(import_one(file, false),
              failed(file, "not_authorized", "未授权此文件", "This file is not authorized."));
    EXPECT_EQ(state(), before);
    EXPECT_EQ(count("SELECT count(*) FROM resources"), 0);

    // The grant raises permission_version as well as revision, each by one, while the refusal
    // above moved neither.
    const ImportItem added = import_one(file, true);
    EXPECT_EQ(added.status, "added");
    EXPECT_EQ(count("SELECT count(*) FROM file_grants WHERE active=1 AND resource_id='" +
                    *added.resource_id + "'"),
              1);
    EXPECT_EQ(activities("file_discovered"), 1);
    EXPECT_EQ(
        count("SELECT count(*) FROM search_documents WHERE entity_id='" + *added.resource_id + "'"),
        1);
    EXPECT_EQ(state().revision, before.revision + 1);
    EXPECT_EQ(state().permission_version, before.permission_version + 1);
    EXPECT_EQ(last_noted(), std::vector<std::string>{*added.resource_id});

    const auto granted = state();
    // No authorization is passed this time: the grant from the first import still covers the file.
    // The revision rises again although the file is unchanged, but no activity is added and
    // permission_version stays.
    const ImportItem again = import_one(file, false);
    EXPECT_EQ(again.status, "already_present");
    EXPECT_EQ(again.resource_id, added.resource_id);
    EXPECT_EQ(count("SELECT count(*) FROM file_grants"), 1);
    EXPECT_EQ(activities("file_discovered") + activities("file_modified"), 1);
    EXPECT_EQ(state().revision, granted.revision + 1);
    EXPECT_EQ(state().permission_version, granted.permission_version);
    EXPECT_EQ(last_noted(), std::vector<std::string>{*added.resource_id});

    // Writing over the file truncates it in place instead of making another, so it stays the same
    // resource and only its content counts as modified: the size goes from 3 to 6.
    write_file("loose/a.txt", "abcdef");
    EXPECT_EQ(import_one(file, false).status, "already_present");
    EXPECT_EQ(activities("file_modified"), 1);
    EXPECT_EQ(count("SELECT CAST(size AS INTEGER) FROM resources"), 6);
}

TEST_F(IngestTest, AFileInsideUsableLocationsJoinsEachWithoutAGrant) {
    const std::string file = write_file("outer/inner/a.txt");
    const std::string paused = write_file("paused/b.txt");
    const std::string invalid = write_file("invalid/c.txt");
    // Both locations cover the file, one nested in the other, and neither is scanned, so the
    // import is what first records it.
    const std::string outer = managed("outer");
    const std::string inner = managed("outer/inner");
    sql("UPDATE scan_roots SET paused=1 WHERE id=?", managed("paused"));
    sql("UPDATE root_locators SET valid=0 WHERE root_id=?", managed("invalid"));
    // Read after the locations are added, since adding one raises permission_version itself.
    const auto before = state();

    const ImportItem added = import_one(file, false);
    EXPECT_EQ(added.status, "added");
    EXPECT_EQ(count("SELECT count(*) FROM file_grants"), 0);
    // One row for each covering location: two here, with no grant beside them.
    EXPECT_EQ(count("SELECT count(*) FROM file_roots WHERE resource_id='" + *added.resource_id +
                    "' AND root_id IN ('" + outer + "','" + inner + "')"),
              2);
    EXPECT_EQ(state().permission_version, before.permission_version);
    // A paused location still authorizes the files inside it; one whose locator is invalid does
    // not.
    EXPECT_EQ(import_one(paused, false).status, "added");
    EXPECT_EQ(import_one(invalid, false).status, "not_authorized");
}

TEST_F(IngestTest, AFileChangedSinceItsCheckIsRefused) {
    const std::string file = write_file("loose/a.txt", "first");
    auto items = collect_ingest_items(*store_, {file});
    // Removing the file first makes the next write create another file at the same path, which no
    // longer has the identity collected above.
    fs::remove(file);
    write_file("loose/a.txt", "second");
    // Authorization is given, so the refusal can only come from the changed identity.
    auto imported = import_files(*store_, items, std::nullopt, true);
    EXPECT_EQ(imported.value().front(),
              failed(file, "failed", "拖入文件已被替换，请重新拖入",
                     "The dropped file has been replaced. Drop it again."));
    EXPECT_EQ(count("SELECT count(*) FROM resources"), 0);
}

TEST_F(IngestTest, AResourceFollowsItsFileAndGivesUpAPathAnotherFileTook) {
    const std::string old_path = write_file("loose/a.txt", "a");
    const ImportItem first = import_one(old_path, true);
    const std::string new_path = tree("loose/renamed.txt");
    // A rename keeps the file's identity. The import finds the resource by it, needs no new
    // authorization, and moves the recorded location and name along.
    fs::rename(old_path, new_path);
    const ImportItem moved = import_one(new_path, false);
    EXPECT_EQ(moved.status, "already_present");
    EXPECT_EQ(moved.resource_id, first.resource_id);
    EXPECT_EQ(text("SELECT location FROM resources"), new_path);
    EXPECT_EQ(text("SELECT name FROM resources"), "renamed.txt");

    // Now the path stays and the file behind it changes. The newcomer gets a resource and a grant
    // of its own, and the first resource is kept but marked, since its path no longer leads to its
    // file.
    fs::remove(new_path);
    write_file("loose/renamed.txt", "another file");
    const ImportItem other = import_one(new_path, true);
    EXPECT_EQ(other.status, "added");
    EXPECT_NE(other.resource_id, first.resource_id);
    EXPECT_EQ(text("SELECT status FROM resources WHERE id='" + *first.resource_id + "'"),
              "identity_unconfirmed");
}

TEST_F(IngestTest, ImportingIntoAWorkspaceLinksOnce) {
    const std::string file = write_file("loose/a.txt");
    add_workspace("w1", "Work");
    const ImportItem linked = import_one(file, true, "w1");
    EXPECT_EQ(linked.status, "added");
    EXPECT_EQ(activities("linked"), 1);
    // A second import into the same workspace writes no further link activity.
    EXPECT_EQ(import_one(file, false, "w1").status, "already_present");
    EXPECT_EQ(activities("linked"), 1);

    const std::string other = write_file("loose/b.txt");
    // First into the library alone, then into the workspace: the second status is "added" although
    // the resource exists, because it answers for the workspace that was asked for.
    EXPECT_EQ(import_one(other, true).status, "added");
    EXPECT_EQ(import_one(other, false, "w1").status, "added");  // new to the workspace
    EXPECT_EQ(activities("linked"), 2);

    // An unknown workspace fails the item as a whole: authorization is given, yet neither counter
    // moves.
    const auto before = state();
    EXPECT_EQ(
        import_one(write_file("loose/c.txt"), true, "gone"),
        failed(tree("loose/c.txt"), "failed", "工作区已不存在", "The workspace no longer exists."));
    EXPECT_EQ(state(), before);
}

TEST_F(IngestTest, ARecheckHookRunsInsideTheTransactionAndCanStopIt) {
    // A hook that always refuses and remembers whether a transaction was open when it ran; SQLite
    // turns autocommit off inside one. The flag is mutable because recheck is const.
    struct Refusing final : FileRecheck {
        explicit Refusing(std::string wanted) : identity(std::move(wanted)) {}
        std::string expected_identity() const override { return identity; }
        Status recheck(const ExclusiveHold& /*hold*/, Connection& connection) const override {
            ran_inside = !connection.autocommit();
            return fail(AppError::make("permission_changed", "变", "changed"));
        }
        std::string identity;
        mutable bool ran_inside = false;
    };
    const std::string file = write_file("loose/a.txt");
    // The expected identity matches, so the hook is reached, and its error comes back unchanged
    // with no resource written.
    const Refusing matching(identity_of(file));
    auto refused = core::add_file(*store_, file, std::nullopt, true, std::nullopt, &matching);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, "permission_changed");
    EXPECT_TRUE(matching.ran_inside);
    EXPECT_EQ(count("SELECT count(*) FROM resources"), 0);

    // An identity other than the file's stops add_file earlier: the hook never runs, so its flag
    // keeps its initial false.
    const Refusing other("win:0:[]:0");
    auto mismatch = core::add_file(*store_, file, std::nullopt, true, std::nullopt, &other);
    ASSERT_FALSE(mismatch);
    EXPECT_EQ(mismatch.error(),
              AppError::make("identity_unconfirmed", "定位候选与原件身份不符",
                             "The located candidate does not match the original file identity."));
    EXPECT_FALSE(other.ran_inside);
}

}  // namespace
}  // namespace ferncrest::core
