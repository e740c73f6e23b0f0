/*
 * Applies relinks, which point an existing resource at a file the user picked, to a library of
 * real files and database rows. Tests usually build the library, obtain a review through
 * selected(), pass it to apply_relink and read the resulting rows back as joined text; two call
 * relink_resource directly to leave out the review's authorisation. Successful relinks are checked
 * for the resource, its grant, counters, history and search documents. Refused ones are checked by
 * comparing a snapshot of the library taken just before the attempt with one taken after it.
 */
#include "core/continuity/relink_apply.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "tests/core/continuity/relink_fixture.h"
#include "tests/core/fixtures/store_faults.h"

namespace ferncrest::core {
namespace {

namespace fs = std::filesystem;
using testing::failure_of;
using testing::identity_of;
using testing::modified_of;
using testing::RelinkFixture;

// failure_of joins the error code and the message with a bar, so comparisons cover both.
constexpr const char* kReviewChanged = "permission_changed|资料或受影响的工作区已变化，请重新确认";

class RelinkApplyTest : public RelinkFixture {
  protected:
    // ASSERT_TRUE returns only from this helper. A test calling it goes on after a failed relink,
    // and its later checks then fail too.
    void apply(const RelinkReview& review, bool merge_confirmed) {
        const auto applied = apply_relink(store(), review, merge_confirmed);
        ASSERT_TRUE(applied) << failure_of(applied);
    }
    // Joins the columns into one comparable string. A null in any of them would make the whole SQL
    // result null.
    std::string resource(const std::string& id) {
        return text(
            "SELECT identity||'|'||name||'|'||location||'|'||status||'|'||size||'|'||"
            "modified_at||'|'||favorite FROM resources WHERE id='" +
            id + "'");
    }
    // The resource_relinks row of the resource's one "relinked" activity.
    std::string relink_row(const std::string& id) {
        // The join accepts the row only if its event is a "relinked" activity of the same
        // resource. Nulls are shown as "-", so a missing merge or previous identity stays visible.
        return text(
            "SELECT ifnull(r.merged_resource_id,'-')||'|'||ifnull(r.previous_identity,'-')||'|'||"
            "r.selected_identity||'|'||a.name FROM resource_relinks r JOIN activities a ON "
            "a.id=r.event_id AND a.kind='relinked' AND a.resource_id=r.source_resource_id WHERE "
            "r.source_resource_id='" +
            id + "'");
    }
    // The inner query yields null when there is no row, which becomes "-". That keeps an absent
    // grant apart from an inactive one, "0".
    std::string grant_of(const std::string& id) {
        return text(
            "SELECT ifnull((SELECT CAST(active AS TEXT) FROM file_grants WHERE resource_id='" + id +
            "'),'-')");
    }
};

TEST_F(RelinkApplyTest, RelinkInsideManagedLocationsRewritesTheResourceAndItsRows) {
    const std::string old_path = add_document("d1", "a.txt", true);
    const std::string old_identity = identity_of(old_path);
    // The second location lies within the first, so a file in it belongs to both.
    fs::create_directories(root_ + "/inner");
    add_root("inner", root_ + "/inner");
    add_locator("inner", identity_of(root_ + "/inner"), true);
    // A locator describing the old file, which must not survive the move to another file.
    sql("INSERT INTO file_locators VALUES('d1',?,x'00')", old_identity);
    const std::string target = loose_file("inner/新.txt", "new content");
    testing::touch(target, 1'700'000'200);
    const int64_t revision = setting("revision");
    const int64_t permission = setting("permission_version");

    apply(selected("d1", target), false);

    // The text "new content" is 11 bytes and the time 1'700'000'200 seconds, shown as 11.0 and
    // 1700000200000.0 because the columns give real numbers. The final 1 is the favorite mark,
    // which the relink keeps.
    EXPECT_EQ(resource("d1"),
              identity_of(target) + "|新.txt|" + target + "|available|11.0|1700000200000.0|1");
    // The inner select orders the rows before group_concat joins them, so the result can be
    // compared as one string.
    EXPECT_EQ(text("SELECT group_concat(root_id||':'||generation) FROM (SELECT * FROM file_roots "
                   "WHERE resource_id='d1' ORDER BY root_id)"),
              "inner:0,root:0");
    // The managed locations already cover the file, so no grant is added and, as checked below,
    // the permission version stays put.
    EXPECT_EQ(grant_of("d1"), "-");
    EXPECT_EQ(count("SELECT count(*) FROM file_locators"), 0);
    EXPECT_EQ(relink_row("d1"), "-|" + old_identity + "|" + identity_of(target) + "|新.txt");
    EXPECT_EQ(count("SELECT count(*) FROM workspace_resources WHERE resource_id='d1'"), 1);
    // The whole relink counts as one revision, however many rows it rewrites.
    EXPECT_EQ(setting("revision"), revision + 1);
    EXPECT_EQ(setting("permission_version"), permission);
    expect_search_equals_rebuild();
    EXPECT_EQ(search_documents().at("d1").rfind("file|新.txt|" + target + "|", 0), 0U);
}

TEST_F(RelinkApplyTest, ScopesOfTheOldFileAreSettledOnlyWhenTheFileChanges) {
    // "moved" now lies outside its location but its history still counts its old place there;
    // "same" is relinked to its own file, whose history is left as it is.
    for (const std::string id : {"moved", "same"}) {
        const std::string path = add_document(id, id + ".txt");
        add_file_activity("op-" + id, "opened", id, identity_of(path), 1);
        add_scope("op-" + id, "root", identity_of(root_), id + ".txt", false);
    }
    // The picked file differs from the recorded one, so the scope row of the old activity changes
    // its flag from 0 to 1.
    apply(selected("moved", outside_file("new.txt")), false);
    apply(selected("same", doc("same.txt")), false);
    EXPECT_EQ(count("SELECT retired_location_valid FROM activity_root_scopes WHERE "
                    "activity_id='op-moved'"),
              1);
    EXPECT_EQ(count("SELECT retired_location_valid FROM activity_root_scopes WHERE "
                    "activity_id='op-same'"),
              0);
    // Relinking to the same file is still recorded, with equal previous and selected identities.
    EXPECT_EQ(count("SELECT previous_identity=selected_identity FROM resource_relinks WHERE "
                    "source_resource_id='same'"),
              1);
}

class GrantCaseTest;

// The grant and counters a relink leaves, from a resource "d1" kept in a workspace whose
// recorded identity and grant the case sets, relinked to a file inside or outside the managed
// location.
struct GrantCase {
    // The case strings are turned into library rows by the test body below; see there for how each
    // one is read.
    std::string name;
    std::string identity;  // "picked": the picked file's; "other": another file's; "none"
    std::string grant;     // "-" none, "0" inactive, "1" active
    bool picked_inside;
    std::string grant_after;
    // How much permission_version grows, which can be 1 even if the grant reads the same before
    // and after.
    int permission_raise;
};

void PrintTo(const GrantCase& c, std::ostream* out) {
    *out << c.name;
}

class GrantCaseTest : public RelinkApplyTest, public ::testing::WithParamInterface<GrantCase> {};

TEST_P(GrantCaseTest, LeavesTheGrantAndCounters) {
    const GrantCase& c = GetParam();
    // loose_file creates the file within the managed location, outside_file beyond it.
    const std::string target = c.picked_inside ? loose_file("t.txt") : outside_file("t.txt");
    const std::string other = outside_file("old.txt");
    const std::optional<std::string> identity =
        c.identity == "picked"  ? std::optional(identity_of(target))
        : c.identity == "other" ? std::optional(identity_of(other))
                                : std::nullopt;
    // For "none" the resource has the old file's path but no identity, so nothing shows that its
    // grant was meant for the picked file.
    add_file("d1", "old.txt", c.identity == "picked" ? target : other, identity, 0);
    link("ws", "d1");
    if (c.grant != "-")
        grant("d1", c.grant == "1");
    const int64_t permission = setting("permission_version");

    apply(selected("d1", target), false);

    EXPECT_EQ(grant_of("d1"), c.grant_after);
    EXPECT_EQ(setting("permission_version"), permission + c.permission_raise);
    // A resource without a recorded identity leaves a null previous identity, shown as "-".
    EXPECT_EQ(relink_row("d1"), "-|" + (identity ? *identity : std::string("-")) + "|" +
                                    identity_of(target) + "|t.txt");
    expect_search_equals_rebuild();
}

// A grant carries over unchanged only when the recorded identity is that of the picked file.
// Otherwise a file outside the location ends with an active grant and a raise of 1, even if the
// old grant was active. Within the location an existing grant is switched off rather than deleted,
// "1" to "0", and with no grant there is nothing to change.
const GrantCase kGrantCases[] = {
    {"the same file again, with its grant", "picked", "1", false, "1", 0},
    {"the same file again, inside a location, with its grant", "picked", "1", true, "1", 0},
    {"no identity yet and an active grant", "none", "1", false, "1", 1},
    {"no grant, a file outside every location", "other", "-", false, "1", 1},
    {"an inactive grant, a file outside every location", "other", "0", false, "1", 1},
    {"a grant of another file, a file inside a location", "other", "1", true, "0", 1},
    {"no grant, a file inside a location", "other", "-", true, "-", 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, GrantCaseTest, ::testing::ValuesIn(kGrantCases));

TEST_F(RelinkApplyTest, ADuplicateIsMergedOnlyOnceConfirmed) {
    add_indexed_workspace("wa", "Alpha");
    add_indexed_workspace("wb", "Beta");
    add_document("d1", "a.txt");
    grant("d1", true);
    const std::string target = add_document("dup", "b.txt", true);  // in "ws" too
    // Runs before "dup" is linked to "wa", so it sets only the time of its link to "ws".
    sql("UPDATE workspace_resources SET added_at=7 WHERE resource_id='dup'");
    link("wa", "dup");
    sql("UPDATE workspace_resources SET added_at=9 WHERE resource_id='dup' AND workspace_id='wa'");
    grant("dup", false);
    add_activity("act", "opened", "", "dup", 3);
    sql("INSERT INTO file_locators VALUES('dup','x',x'00')");
    const RelinkReview review = selected("d1", target);
    ASSERT_TRUE(review.duplicate);
    // Taken after the review, so the comparison below covers just the refused attempt.
    const std::string before = snapshot();
    const std::string old_identity = text("SELECT identity FROM resources WHERE id='d1'");

    // The refusal leaves the library as it was, which is why the same review can be applied again
    // below with the merge confirmed.
    EXPECT_EQ(failure_of(apply_relink(store(), review, false)),
              "merge_confirmation_required|该文件已在资料库中，需确认合并它的工作区关联与收藏");
    EXPECT_EQ(snapshot(), before);

    apply(review, true);
    EXPECT_EQ(count("SELECT count(*) FROM resources WHERE id='dup'"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM file_locators"), 0);
    // "wa" comes from the duplicate with its own time, 9. Both resources were in "ws", and there
    // the link of "d1" wins: its 0 stays and the duplicate's 7 is dropped. "wb" held neither and
    // gains nothing.
    EXPECT_EQ(text("SELECT group_concat(workspace_id||':'||added_at) FROM (SELECT * FROM "
                   "workspace_resources WHERE resource_id='d1' ORDER BY workspace_id)"),
              "wa:9.0,ws:0.0");
    EXPECT_EQ(count("SELECT count(*) FROM workspace_resources WHERE resource_id='dup'"), 0);
    // "d1" was not a favorite; the mark comes from the duplicate.
    EXPECT_EQ(count("SELECT favorite FROM resources WHERE id='d1'"), 1);
    // The duplicate's history moves to the surviving resource instead of vanishing with the
    // deleted row.
    EXPECT_EQ(text("SELECT resource_id FROM activities WHERE id='act'"), "d1");
    // The resource's grant named its old file, and the managed location covers the new one.
    EXPECT_EQ(grant_of("d1"), "0");
    EXPECT_EQ(count("SELECT count(*) FROM file_grants WHERE resource_id='dup'"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM file_roots WHERE resource_id='dup'"), 0);
    // The first field of the row is the merged resource's id, so the four characters are "dup|".
    EXPECT_EQ(relink_row("d1").substr(0, 4), "dup|");
    EXPECT_EQ(search_documents().count("dup"), 0U);
    expect_search_equals_rebuild();
    {
        // Noted for the calendar: what is shown changed only for the two resources' activities
        // and those about the files the resource held before and holds now.
        const auto state = read_catalog_state(store());
        ASSERT_TRUE(state);
        const auto noted = last_noted_change();
        ASSERT_TRUE(noted);
        EXPECT_EQ(noted->revision, state->revision);
        EXPECT_EQ(noted->resources, (std::vector<std::string>{"d1", "dup"}));
        // Read before the relink, since the resource row no longer holds the old identity
        // afterwards.
        EXPECT_EQ(noted->released, std::vector<std::string>{old_identity});
    }
}

// Both files lie outside the managed location and "d1" has no grant, so access can come from
// nowhere but the duplicate's active grant.
TEST_F(RelinkApplyTest, AnActiveGrantOfTheDuplicateCarriesOver) {
    const std::string old_path = outside_file("a.txt");
    add_file("d1", "a.txt", old_path, identity_of(old_path), 0);
    link("ws", "d1");
    const std::string target = outside_file("b.txt");
    add_file("dup", "b.txt", target, identity_of(target), 0);
    grant("dup", true);
    const int64_t permission = setting("permission_version");
    // Without the review's authorisation, only the duplicate's grant lets the relink through.
    EXPECT_EQ(
        failure_of(relink_resource(store(), "d1", target, true, false, std::nullopt, std::nullopt)),
        "ok");
    EXPECT_EQ(grant_of("d1"), "1");
    // The resource gains access it did not have, so the permission version rises by one.
    EXPECT_EQ(setting("permission_version"), permission + 1);
}

// The two grants disagree: active for the old file, inactive for the picked one. The inactive one
// must not override the access that selecting the file gives, and its row goes away with the
// duplicate.
TEST_F(RelinkApplyTest, AnInactiveGrantOfTheDuplicateLeavesTheResourceGranted) {
    const std::string old_path = outside_file("a.txt");
    add_file("d1", "a.txt", old_path, identity_of(old_path), 0);
    link("ws", "d1");
    grant("d1", true);
    const std::string target = outside_file("b.txt");
    add_file("dup", "b.txt", target, identity_of(target), 0);
    grant("dup", false);
    apply(selected("d1", target), true);
    EXPECT_EQ(grant_of("d1"), "1");
    EXPECT_EQ(grant_of("dup"), "-");
}

// No location covers the file, no grant exists and no authorisation is passed, so the relink must
// stop before writing.
TEST_F(RelinkApplyTest, WithoutAnyAccessTheRelinkIsNotAuthorized) {
    const std::string old_path = outside_file("a.txt");
    add_file("d1", "a.txt", old_path, identity_of(old_path), 0);
    const std::string target = outside_file("b.txt");
    const std::string before = snapshot();
    EXPECT_EQ(failure_of(
                  relink_resource(store(), "d1", target, false, false, std::nullopt, std::nullopt)),
              "not_authorized|请重新选择该文件以授予单文件访问权限");
    EXPECT_EQ(snapshot(), before);
}

class DuplicateChangeTest;

// Each case changes the library after the file of "dup" (or a file of no record) was selected
// for "d1".
struct DuplicateChangeCase {
    // Whether the picked file already belongs to "dup" decides if the review shows a duplicate at
    // all.
    std::string name;
    bool pick_duplicate;
    std::function<void(DuplicateChangeTest&, const std::string& target)> change;
};

void PrintTo(const DuplicateChangeCase& c, std::ostream* out) {
    *out << c.name;
}

class DuplicateChangeTest : public RelinkApplyTest,
                            public ::testing::WithParamInterface<DuplicateChangeCase> {
  public:
    using ContinuityFixture::add_indexed_workspace;
    using LibraryFixture::add_file;
    using LibraryFixture::link;
    using LibraryFixture::sql;
};

TEST_P(DuplicateChangeTest, ApplyFailsAndWritesNothing) {
    add_document("d1", "a.txt");
    add_document("dup", "b.txt");
    const std::string target = GetParam().pick_duplicate ? doc("b.txt") : loose_file("c.txt");
    const RelinkReview review = selected("d1", target);
    // The change comes after the review but before the snapshot, so the snapshot includes it and
    // the comparison sees only what the apply writes.
    GetParam().change(*this, target);
    const std::string before = snapshot();
    // The merge is confirmed here, so a lack of confirmation cannot be the cause of the failure.
    EXPECT_EQ(failure_of(apply_relink(store(), review, true)), kReviewChanged);
    EXPECT_EQ(snapshot(), before);
}

// The review covers the duplicate's own fields, its workspaces and its existence. In the last case
// the review showed no duplicate, so confirming a merge cannot stand for one that turned up later.
const DuplicateChangeCase kDuplicateChangeCases[] = {
    {"the duplicate renamed", true,
     [](DuplicateChangeTest& t, const std::string&) {
         t.sql("UPDATE resources SET name='x' WHERE id='dup'");
     }},
    {"the duplicate added to a workspace", true,
     [](DuplicateChangeTest& t, const std::string&) {
         t.add_indexed_workspace("wb", "Beta");
         t.link("wb", "dup");
     }},
    {"the duplicate deleted", true,
     [](DuplicateChangeTest& t, const std::string&) {
         // The rows that refer to the duplicate are removed before the resource itself.
         t.sql("DELETE FROM workspace_resources WHERE resource_id='dup'");
         t.sql("DELETE FROM file_roots WHERE resource_id='dup'");
         t.sql("DELETE FROM resources WHERE id='dup'");
     }},
    {"a duplicate appeared", false,
     [](DuplicateChangeTest& t, const std::string& target) {
         // The new record takes the path and identity of the file already selected, which makes it
         // a duplicate the review never saw.
         t.add_file("late", "c.txt", target, testing::identity_of(target), 0, "root");
     }},
};

INSTANTIATE_TEST_SUITE_P(Cases, DuplicateChangeTest, ::testing::ValuesIn(kDuplicateChangeCases));

class PickedFileCaseTest;

// Each case selects a file for "d1" (the file of "dup" when asked, merge confirmed), then changes
// the file or the library before or while the relink is applied.
struct PickedFileCase {
    std::string name;
    bool pick_duplicate;
    // The review is passed by mutable reference, so a case can drop its selection or find the
    // picked path in it.
    std::function<void(PickedFileCaseTest&, RelinkReview& review)> change;
    std::string failure;
};

void PrintTo(const PickedFileCase& c, std::ostream* out) {
    *out << c.name;
}

class PickedFileCaseTest : public RelinkApplyTest,
                           public ::testing::WithParamInterface<PickedFileCase> {
  public:
    using ContinuityFixture::files_;
    using RelinkApplyTest::store;
    using RelinkFixture::outside_file;
};

TEST_P(PickedFileCaseTest, ApplyFailsAndWritesNothing) {
    add_document("d1", "a.txt");
    add_document("dup", "b.txt", true);
    RelinkReview review =
        selected("d1", GetParam().pick_duplicate ? doc("b.txt") : outside_file("c.txt"));
    // A case may also just arm a hook here that acts later, during the apply.
    GetParam().change(*this, review);
    const std::string before = snapshot();
    EXPECT_EQ(failure_of(apply_relink(store(), review, true)), GetParam().failure);
    EXPECT_EQ(snapshot(), before);
}

// The expected messages tell the checks apart: a file swapped before the apply is reported as
// replaced, one swapped while it runs as changed.
const PickedFileCase kPickedFileCases[] = {
    {"no selection", false, [](PickedFileCaseTest&, RelinkReview& r) { r.selection.reset(); },
     "invalid_input|请明确选择原文件"},
    {"the file gone", false,
     [](PickedFileCaseTest&, RelinkReview& r) { fs::remove(r.selection->path); },
     "resource_unavailable|位置不可访问，请检查权限或磁盘连接"},
    {"a folder in its place", false,
     [](PickedFileCaseTest&, RelinkReview& r) {
         fs::remove(r.selection->path);
         fs::create_directory(r.selection->path);
     },
     "invalid_input|请选择原文件"},
    {"a link to another file in its place", false,
     [](PickedFileCaseTest& t, RelinkReview& r) {
         // The path still leads to a readable file, so only comparing its identity with the
         // selected one exposes the swap.
         const std::string other = t.outside_file("d.txt");
         fs::remove(r.selection->path);
         fs::create_symlink(other, r.selection->path);
     },
     "identity_unconfirmed|所选文件已被替换，请重新选择"},
    {"replaced before the apply", false,
     [](PickedFileCaseTest&, RelinkReview& r) {
         testing::save_replacing(r.selection->path, "other", false);
     },
     "identity_unconfirmed|所选文件已被替换，请重新选择"},
    {"replaced between the two readings, after the merge", true,
     [](PickedFileCaseTest& t, RelinkReview& r) {
         // The path is copied because the hook runs later, inside the apply.
         const std::string path = r.selection->path;
         // The hook replaces the file just before its identity is asked for the second time. The
         // first reading therefore still matches the selection, and the unchanged snapshot shows
         // that work done up to that point is undone.
         t.files_.before_question(
             path, 2, [path] { testing::save_replacing(path, "other", false); },
             testing::HookedFileSystem::Question::identity);
     },
     "identity_unconfirmed|文件已变化，请重新选择"},
    {"a poisoned store lock", true,
     [](PickedFileCaseTest& t, RelinkReview&) { t.store().locks.poison_store_lock(); },
     "internal_error|状态锁不可用"},
};

INSTANTIATE_TEST_SUITE_P(Cases, PickedFileCaseTest, ::testing::ValuesIn(kPickedFileCases));

// The grant, favorite, activity and duplicate give the merge rows to write in several tables, so
// failures strike at different stages.
TEST_F(RelinkApplyTest, AFailedWriteAnywhereLeavesNothingBehind) {
    add_document("d1", "a.txt");
    grant("d1", true);
    add_document("dup", "b.txt", true);
    add_activity("act", "opened", "", "dup", 3);
    const RelinkReview review = selected("d1", doc("b.txt"));
    const std::string before = snapshot();
    testing::StoreFaults faults(store());
    // Repeats the relink with the fault set at a later write each time. The empty step resets
    // nothing: a failed run must leave the library unchanged, so the same review stays valid for
    // the next.
    const int failing_runs = testing::fail_at_each_write(
        faults, {.code = SQLITE_IOERR_WRITE}, [] {},
        [&] { return apply_relink(store(), review, true); },
        [&](const testing::FaultRun& run, const Status& applied) {
            SCOPED_TRACE(run.nth);
            // If the fault fired, the relink must fail without a trace. A run in which it did not
            // fire had no write left to fail and must succeed.
            if (run.fired) {
                ASSERT_FALSE(applied);
                EXPECT_EQ(applied.error().code, "database_error");
                EXPECT_EQ(snapshot(), before);
            } else {
                ASSERT_TRUE(applied) << failure_of(applied);
            }
        });
    // Guards against an empty pass, in which no write was ever made to fail.
    EXPECT_GT(failing_runs, 0);
    // The run without a fault completed the merge, so the duplicate is gone at the end.
    EXPECT_EQ(count("SELECT count(*) FROM resources WHERE id='dup'"), 0);
    expect_search_equals_rebuild();
}

}  // namespace
}  // namespace ferncrest::core
