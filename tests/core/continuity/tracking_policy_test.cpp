/*
 * Checks how turning document tracking on or off for a managed location is stored, and how a path
 * is matched to the location that tracks it. A policy row keeps the folder identity read when
 * tracking was turned on, and a path is matched only while the folder still has that identity. A
 * case table lists the states in which turning tracking on is refused and nothing is written.
 */
#include "core/continuity/tracking_policy.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "tests/core/continuity/continuity_fixture.h"

namespace ferncrest::core {
namespace {

namespace fs = std::filesystem;
using testing::ContinuityFixture;
using testing::identity_of;

class TrackingPolicyTest : public ContinuityFixture {
  protected:
    bool needs_user_attributes() const override { return false; }

    // Gives nullopt for an untracked path and for an error alike, but the error is recorded as a
    // test failure first, so a comparison with nullopt cannot hide it.
    std::optional<std::string> policy_for(const std::string& path) {
        auto root = tracking_policy_for(db(), path, store().platform());
        EXPECT_TRUE(root) << root.error().code;
        return root ? *root : std::nullopt;
    }
    // A further managed location "id" at `path` (made when missing) with a valid locator.
    void add_location(const std::string& id, const std::string& path) {
        fs::create_directories(path);
        add_root(id, path);
        add_locator(id, identity_of(path), true);
    }
};

TEST_F(TrackingPolicyTest, DisablingWithoutAPolicySucceedsAndRaisesBothCounters) {
    const int64_t revision = setting("revision");
    const int64_t permission = setting("permission_version");
    ASSERT_TRUE(set_tracking_policy(store(), "root", false));
    EXPECT_EQ(count("SELECT count(*) FROM document_tracking_policies"), 0);
    EXPECT_EQ(setting("revision"), revision + 1);
    EXPECT_EQ(setting("permission_version"), permission + 1);
    // Noted for the calendar as a change that shows or hides no resource's activities.
    const auto noted = last_noted_change();
    ASSERT_TRUE(noted);
    EXPECT_EQ(noted->revision, static_cast<uint32_t>(revision + 1));
    EXPECT_TRUE(noted->resources.empty());
}

TEST_F(TrackingPolicyTest, EnablingAgainKeepsOneRowWithTheFolderIdentityOfThatMoment) {
    enable_tracking();
    // A made-up identity shows which call writes the column: turning off keeps "old" and only
    // clears enabled, while turning on writes the identity of the folder as it is then.
    sql("UPDATE document_tracking_policies SET root_identity='old'");
    ASSERT_TRUE(set_tracking_policy(store(), "root", false));
    EXPECT_EQ(text("SELECT root_identity||'|'||enabled FROM document_tracking_policies"), "old|0");
    enable_tracking();
    EXPECT_EQ(text("SELECT root_identity||'|'||enabled FROM document_tracking_policies"),
              identity_of(root_) + "|1");
}

class EnableRefusalTest;

// Each case spoils what turning tracking on for the location "root" needs.
struct EnableRefusalCase {
    std::string name;
    std::function<void(EnableRefusalTest&)> spoil;
    std::string root_id = "root";
};

void PrintTo(const EnableRefusalCase& c, std::ostream* out) {
    *out << c.name;
}

class EnableRefusalTest : public TrackingPolicyTest,
                          public ::testing::WithParamInterface<EnableRefusalCase> {
  public:
    using ContinuityFixture::root_;
    using ContinuityFixture::store;
    using LibraryFixture::sql;
};

TEST_P(EnableRefusalTest, IsAContinuityConflictAndWritesNothing) {
    GetParam().spoil(*this);
    const std::string before = snapshot();
    const Status enabled = set_tracking_policy(store(), GetParam().root_id, true);
    ASSERT_FALSE(enabled);
    EXPECT_EQ(enabled.error().code, "continuity_conflict");
    EXPECT_EQ(snapshot(), before);
}

const EnableRefusalCase kEnableRefusalCases[] = {
    {"no such location", [](EnableRefusalTest&) {}, "nowhere"},
    {"a paused location", [](EnableRefusalTest& t) { t.sql("UPDATE scan_roots SET paused=1"); }},
    {"a revoked location", [](EnableRefusalTest& t) { t.sql("UPDATE scan_roots SET active=0"); }},
    {"a folder replaced, its locator no longer valid",
     [](EnableRefusalTest& t) {
         // The path leads to a folder again, so checking that something exists there would not be
         // enough to refuse.
         fs::rename(t.root_, t.root_ + ".old");
         fs::create_directory(t.root_);
         t.sql("UPDATE root_locators SET valid=0");
     }},
    {"a poisoned store lock", [](EnableRefusalTest& t) { t.store().locks.poison_store_lock(); }},
};

INSTANTIATE_TEST_SUITE_P(Cases, EnableRefusalTest, ::testing::ValuesIn(kEnableRefusalCases));

TEST_F(TrackingPolicyTest, APathIsTrackedByTheFirstTrackingLocationInPathOrder) {
    EXPECT_EQ(policy_for(doc("a.txt")), std::nullopt);  // no policy at all
    enable_tracking();
    EXPECT_EQ(policy_for(doc("a.txt")), "root");
    EXPECT_EQ(policy_for(dir_.path().string() + "/elsewhere.txt"), std::nullopt);

    // inner lies below root, so both cover inner/a.txt. The path of root is a prefix of the path
    // of inner and sorts first, so root wins although inner is the closer one.
    add_location("inner", doc("inner"));
    ASSERT_TRUE(set_tracking_policy(store(), "inner", true));
    EXPECT_EQ(policy_for(doc("inner/a.txt")), "root");

    add_exclusion("root", "inner");
    EXPECT_EQ(policy_for(doc("inner/a.txt")), "inner");
    add_exclusion("root", "old");
    EXPECT_EQ(policy_for(doc("old/a.txt")), std::nullopt);
    // outer is the parent folder, sorts before both and covers old/a.txt, which root excludes.
    // Once it is paused nothing tracks old/a.txt, and with root turned off as well a.txt has no
    // tracker either.
    add_location("outer", fs::canonical(dir_.path()).string());
    ASSERT_TRUE(set_tracking_policy(store(), "outer", true));
    EXPECT_EQ(policy_for(doc("old/a.txt")), "outer");

    sql("UPDATE scan_roots SET paused=1 WHERE id='outer'");
    EXPECT_EQ(policy_for(doc("old/a.txt")), std::nullopt);
    ASSERT_TRUE(set_tracking_policy(store(), "root", false));
    EXPECT_EQ(policy_for(doc("a.txt")), std::nullopt);
}

TEST_F(TrackingPolicyTest, AnotherFolderAtTheLocationsPathEndsTrackingUntilEnabledAgain) {
    enable_tracking();
    // Renaming keeps the old folder in existence, so the new one is surely another file system
    // object.
    fs::rename(root_, root_ + ".old");
    fs::create_directory(root_);
    // The location's locator established again for the new folder.
    sql("UPDATE root_locators SET identity=?", identity_of(root_));
    // Locator and folder agree again, but the policy row still holds the identity of the old
    // folder, so the path stays untracked until enabling writes the new one.
    EXPECT_EQ(policy_for(doc("a.txt")), std::nullopt);
    enable_tracking();
    EXPECT_EQ(policy_for(doc("a.txt")), "root");
}

}  // namespace
}  // namespace ferncrest::core
