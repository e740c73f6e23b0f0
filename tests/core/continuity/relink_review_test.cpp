/*
 * Takes a relink through its steps on real files: beginning a review, checking a picked file,
 * applying the choice. A review holds a snapshot of the resource and the permission version; the
 * selection check returns a new review with the chosen file and a possible duplicate, and leaves
 * the one passed in as it was. Two case tables drive the refusals: one spoils the pick, the other
 * changes the library after the user saw it. In both, snapshot() must read the same before and
 * after the refused call.
 */
#include "core/continuity/relink_review.h"

#include <filesystem>
#include <functional>
#include <string>

#include "core/continuity/relink_apply.h"
#include "tests/core/continuity/relink_fixture.h"

namespace ferncrest::core {
namespace {

namespace fs = std::filesystem;
using testing::failure_of;
using testing::identity_of;
using testing::RelinkFixture;

// Written in the "code|message" form of failure_of(), so code and user text are checked together.
// A poisoned store lock is expected to end with this one too.
constexpr const char* kReviewChanged = "permission_changed|资料或受影响的工作区已变化，请重新确认";
constexpr const char* kReplaced = "identity_unconfirmed|所选文件已被替换，请重新选择";
constexpr const char* kUnavailable = "resource_unavailable|位置不可访问，请检查权限或磁盘连接";

class RelinkReviewTest : public RelinkFixture {};

TEST_F(RelinkReviewTest, BeginReadsWhatTheUserIsAskedToConfirm) {
    const std::string path = add_document("d1", "a.txt", true);
    add_indexed_workspace("wa", "Alpha");
    link("wa", "d1");
    // r1 and r3 share the newest relink time, 5, so the tie goes to the greater id and
    // last_relink_id is r3. r9 has a greater id but time 4, and o9 is newer at 9 but no relink, so
    // neither may win.
    add_activity("r1", "relinked", "", "d1", 5);
    add_activity("r3", "relinked", "", "d1", 5);
    add_activity("r9", "relinked", "", "d1", 4);
    add_activity("o9", "opened", "", "d1", 9);
    bump(true);

    const RelinkReview review = begin("d1");
    const RelinkSnapshot expected{"d1", "a.txt", path, identity_of(path),
                                  true, "a.txt", true, {{"wa", "Alpha"}, {"ws", "Plans"}},
                                  "r3"};
    EXPECT_EQ(review.snapshot, expected);
    EXPECT_EQ(review.permission_version, setting("permission_version"));
    EXPECT_FALSE(review.duplicate);
    EXPECT_FALSE(review.selection);
}

// The file exists with its identity, but lies outside the managed location. Beginning a review
// still succeeds: display_name is masked while name keeps the stored b.txt, and with no workspace
// link or relink activity the other parts stay empty.
TEST_F(RelinkReviewTest, AResourceWhoseAccessIsGoneIsShownMasked) {
    const std::string path = outside_file("b.txt");
    add_file("d2", "b.txt", path, identity_of(path), 0);
    const RelinkReview review = begin("d2");
    EXPECT_FALSE(review.snapshot.authorized);
    EXPECT_EQ(review.snapshot.display_name, "未授权的文件");
    EXPECT_EQ(review.snapshot.name, "b.txt");
    EXPECT_EQ(review.snapshot.workspaces.size(), 0U);
    EXPECT_FALSE(review.snapshot.last_relink_id);
}

TEST_F(RelinkReviewTest, BeginRefusesWhatIsNoFileResource) {
    add_web("web", "Example");
    EXPECT_EQ(failure_of(begin_relink_review(store(), "web")), "conflict|资源已不存在");
    EXPECT_EQ(failure_of(begin_relink_review(store(), "nothing")), "conflict|资源已不存在");
    // d1 is an existing file resource, so the refusal below can only come from the poisoned lock.
    add_document("d1", "a.txt");
    store().locks.poison_store_lock();
    EXPECT_EQ(failure_of(begin_relink_review(store(), "d1")), kReviewChanged);
}

TEST_F(RelinkReviewTest, SelectionIsCanonicalAndFindsTheDuplicate) {
    const std::string own = add_document("d1", "a.txt");
    const std::string other = add_document("d2", "b.txt");
    fs::create_directory_symlink(root_, dir_.path() / "via-link");
    const RelinkReview begun = begin("d1");
    const RelinkReview kept = begun;

    const auto same = check_relink_selection(store(), begun, picked(own));
    ASSERT_TRUE(same) << same.error().code;
    EXPECT_FALSE(same->duplicate);
    EXPECT_EQ(same->selection, (RelinkSelection{own, identity_of(own)}));

    // The pick goes through the link and a "." segment to b.txt. The check must store the
    // canonical path, which equals the one d2 holds, and so finds d2 as the duplicate; comparing
    // the raw strings would miss it.
    const auto taken = check_relink_selection(
        store(), begun,
        PickedFile{(dir_.path() / "via-link" / "." / "b.txt").string(), identity_of(other), {}});
    ASSERT_TRUE(taken) << taken.error().code;
    EXPECT_EQ(taken->selection, (RelinkSelection{other, identity_of(other)}));
    ASSERT_TRUE(taken->duplicate);
    EXPECT_EQ(taken->duplicate->resource_id, "d2");
    EXPECT_EQ(taken->duplicate->workspaces,
              (std::vector<std::pair<std::string, std::string>>{{"ws", "Plans"}}));
    EXPECT_EQ(taken->snapshot, begun.snapshot);
    EXPECT_EQ(taken->permission_version, begun.permission_version);
    EXPECT_EQ(begun, kept);
}

// Declared ahead because the case holds a function taking the fixture, while the fixture derives
// from WithParamInterface of the case.
class SelectionCheckTest;

// Each case picks a file for the document "d1", changes what it shows after the pick, and names
// the error the selection check ends with.
struct SelectionCase {
    std::string name;
    std::function<PickedFile(SelectionCheckTest&)> pick;
    std::string failure;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SelectionCase; failures then name the case instead of dumping its bytes.
void PrintTo(const SelectionCase& c, std::ostream* out) {
    *out << c.name;
}

// The lambdas of the table are not members, so what they call on the fixture must be public here.
class SelectionCheckTest : public RelinkFixture,
                           public ::testing::WithParamInterface<SelectionCase> {
  public:
    using RelinkFixture::outside_file;
    using RelinkFixture::store;
};

TEST_P(SelectionCheckTest, EndsWithTheError) {
    add_document("d1", "a.txt");
    // Begun before the pick runs, because a case may poison the store lock there and begin() would
    // then fail first.
    const RelinkReview review = begin("d1");
    const PickedFile item = GetParam().pick(*this);
    const std::string before = snapshot();
    EXPECT_EQ(failure_of(check_relink_selection(store(), review, item)), GetParam().failure);
    EXPECT_EQ(snapshot(), before);
}

const SelectionCase kSelectionCases[] = {
    {"the pick refused when it was made",
     [](SelectionCheckTest& t) {
         // The file is there; the error carried by the pick decides alone and comes back
         // unchanged.
         return PickedFile{t.outside_file("x.txt"), std::nullopt,
                           AppError::make("invalid_input", "请选择文件", "Select a file.")};
     },
     "invalid_input|请选择文件"},
    {"a pick without identity",
     [](SelectionCheckTest& t) {
         return PickedFile{t.outside_file("x.txt"), std::nullopt, {}};
     },
     "identity_unconfirmed|无法确认所选文件身份，请重新选择"},
    {"the picked file gone",
     [](SelectionCheckTest& t) {
         auto item = RelinkFixture::picked(t.outside_file("x.txt"));
         fs::remove(item.path);
         return item;
     },
     kUnavailable},
    {"the picked file replaced by a folder",
     [](SelectionCheckTest& t) {
         // The identity is read before the swap. Something still stands at the path afterwards, so
         // the answer is kReplaced and not kUnavailable.
         auto item = RelinkFixture::picked(t.outside_file("x.txt"));
         fs::remove(item.path);
         fs::create_directory(item.path);
         return item;
     },
     kReplaced},
    {"the picked file replaced by another file",
     [](SelectionCheckTest& t) {
         auto item = RelinkFixture::picked(t.outside_file("x.txt"));
         testing::save_replacing(item.path, "other", false);
         return item;
     },
     kReplaced},
    {"a link to another file swapped in",
     [](SelectionCheckTest& t) {
         // Following the link leads to y.txt, a regular file, but with another identity than the
         // one read for x.txt.
         auto item = RelinkFixture::picked(t.outside_file("x.txt"));
         const std::string other = t.outside_file("y.txt");
         fs::remove(item.path);
         fs::create_symlink(other, item.path);
         return item;
     },
     kReplaced},
    {"a name that is not UTF-8",
     [](SelectionCheckTest& t) { return RelinkFixture::picked(t.outside_file("bad\xff.txt")); },
     "invalid_input|文件名称编码暂不支持"},
    {"a poisoned store lock",
     [](SelectionCheckTest& t) {
         t.store().locks.poison_store_lock();
         return RelinkFixture::picked(t.outside_file("x.txt"));
     },
     kReviewChanged},
};

INSTANTIATE_TEST_SUITE_P(Cases, SelectionCheckTest, ::testing::ValuesIn(kSelectionCases));

class ReviewChangeTest;

// Each case changes, after the user saw it, something of the document "d1" (a favourite in the
// workspace "ws", inside the managed location) that the review showed.
struct ReviewChangeCase {
    std::string name;
    std::function<void(ReviewChangeTest&)> change;
};

void PrintTo(const ReviewChangeCase& c, std::ostream* out) {
    *out << c.name;
}

class ReviewChangeTest : public RelinkFixture,
                         public ::testing::WithParamInterface<ReviewChangeCase> {
  public:
    using LibraryFixture::add_activity;
    using LibraryFixture::add_workspace;
    using LibraryFixture::bump;
    using LibraryFixture::link;
    using LibraryFixture::sql;
};

// Both the selection check of a begun review and the apply of a selected one fail, and nothing
// is written.
TEST_P(ReviewChangeTest, TheNextStepFailsAndWritesNothing) {
    add_document("d1", "a.txt", true);
    const std::string target = outside_file("new.txt");
    // Two reviews of the same state, one for each step that can come next: begun has no selection
    // yet, chosen is ready to apply.
    const RelinkReview begun = begin("d1");
    const RelinkReview chosen = selected("d1", target);
    // selected() returns an empty review when it fails, and applying that could be refused for a
    // different reason.
    ASSERT_TRUE(chosen.selection);
    GetParam().change(*this);
    const std::string before = snapshot();
    // The target file is untouched since it was picked, so the refusal must come from comparing
    // the review with the library.
    EXPECT_EQ(failure_of(check_relink_selection(store(), begun, picked(target))), kReviewChanged);
    EXPECT_EQ(failure_of(apply_relink(store(), chosen, false)), kReviewChanged);
    EXPECT_EQ(snapshot(), before);
}

const ReviewChangeCase kReviewChangeCases[] = {
    {"renamed", [](ReviewChangeTest& t) { t.sql("UPDATE resources SET name='b.txt'"); }},
    {"moved", [](ReviewChangeTest& t) { t.sql("UPDATE resources SET location=location||'x'"); }},
    {"another identity", [](ReviewChangeTest& t) { t.sql("UPDATE resources SET identity='i'"); }},
    {"no longer a favourite",
     [](ReviewChangeTest& t) { t.sql("UPDATE resources SET favorite=0"); }},
    {"added to a workspace",
     [](ReviewChangeTest& t) {
         t.add_workspace("wb", "Beta");
         t.link("wb", "d1");
     }},
    {"its workspace renamed", [](ReviewChangeTest& t) { t.sql("UPDATE workspaces SET name='P'"); }},
    {"its access gone",
     [](ReviewChangeTest& t) { t.sql("UPDATE root_locators SET valid=0 WHERE root_id='root'"); }},
    {"relinked meanwhile",
     [](ReviewChangeTest& t) { t.add_activity("r1", "relinked", "", "d1", 1); }},
    {"permission_version raised", [](ReviewChangeTest& t) { t.bump(true); }},
    {"deleted",
     [](ReviewChangeTest& t) {
         t.sql("DELETE FROM workspace_resources");
         t.sql("DELETE FROM file_roots");
         t.sql("DELETE FROM resources WHERE id='d1'");
     }},
    {"turned into a web link",
     [](ReviewChangeTest& t) { t.sql("UPDATE resources SET kind='web' WHERE id='d1'"); }},
};

INSTANTIATE_TEST_SUITE_P(Cases, ReviewChangeTest, ::testing::ValuesIn(kReviewChangeCases));

}  // namespace
}  // namespace ferncrest::core
