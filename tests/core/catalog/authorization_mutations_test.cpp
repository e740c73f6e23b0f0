/*
 * Tests the mutations that take away, pause or narrow access to files, and the path normalisation
 * behind exclusions. Each test applies a mutation and then checks the reported change count, the
 * stored rows, the generation of the location and the permission version. Changes to what may be
 * read move the permission version by one, while pausing and repeats without effect leave it
 * alone. Withdrawn grants and locations keep their rows and are only marked inactive.
 */
#include "core/catalog/authorization_mutations.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/catalog/listings.h"
#include "core/store/paths.h"
#include "tests/core/catalog/mutation_fixture.h"

namespace ferncrest::core {
namespace {

namespace m = mutations;

// Refusals are compared with this whole error, so a change to the code or to either message fails
// the test.
const AppError kBadRelativePath =
    AppError::make("invalid_input", "请输入管理位置内的相对子目录",
                   "Enter a relative subfolder within the managed location.");

class AuthorizationMutationsTest : public testing::MutationFixture {
  protected:
    // Gives active, paused, generation and scan state in one string: "1 1 2 idle" is an active,
    // paused location at generation 2.
    std::string root_state(const std::string& id) {
        return testing::query_text(db(),
                                   "SELECT active||' '||paused||' '||generation||' '||"
                                   "scan_state FROM scan_roots WHERE id='" +
                                       id + "'");
    }
    // The inner query sorts by the second column, the relative path, so that the joined text has a
    // fixed order. group_concat over no rows is NULL, which coalesce turns into an empty string.
    std::string exclusions() {
        return testing::query_text(db(),
                                   "SELECT coalesce(group_concat(relative_path,'|'),'') "
                                   "FROM (SELECT * FROM scan_exclusions ORDER BY 2)");
    }
    bool accessible(const std::string& id) {
        auto connection = connect();
        return check_resource_access(connection, id).has_value();
    }
};

TEST_F(AuthorizationMutationsTest, RevokeFileWithdrawsTheGrantOnce) {
    EXPECT_EQ(applied(m::RevokeFile{"g1"}).changed, 1u);
    EXPECT_FALSE(accessible("g1"));
    // Read after the first revocation, so the comparison below measures the repeat alone.
    const int64_t permission = permission_version();
    EXPECT_EQ(applied(m::RevokeFile{"g1"}).changed, 0u);
    EXPECT_EQ(permission_version(), permission);
    // A granted file inside an active location stays reachable through the location.
    EXPECT_EQ(applied(m::RevokeFile{"f3"}).changed, 1u);
    EXPECT_TRUE(accessible("f3"));
    EXPECT_EQ(count("SELECT count(*) FROM file_grants"), 2);  // nothing deleted
}

TEST_F(AuthorizationMutationsTest, RevokeRootCancelsTheLocationAndKeepsItsRows) {
    add_exclusion("root", "docs");
    const int64_t permission = permission_version();
    EXPECT_EQ(applied(m::RevokeRoot{"root"}).changed, 1u);
    EXPECT_EQ(permission_version(), permission + 1);
    EXPECT_EQ(root_state("root"), "0 0 1 cancelled");
    EXPECT_FALSE(accessible("f1"));
    EXPECT_TRUE(accessible("f3"));  // its own grant
    EXPECT_EQ(exclusions(), "docs");
    EXPECT_EQ(count("SELECT count(*) FROM workspace_resources WHERE resource_id='f1'"), 1);
    EXPECT_EQ(applied(m::RevokeRoot{"root"}).changed, 0u);
    // A revoked location can be neither revoked again nor paused. Like an unknown id, it counts as
    // zero changes and not as an error.
    EXPECT_EQ(applied(m::SetPaused{"root", true}).changed, 0u);
    EXPECT_EQ(applied(m::RevokeRoot{"nope"}).changed, 0u);
}

TEST_F(AuthorizationMutationsTest, PauseAndResumeLeaveAccessAlone) {
    const int64_t permission = permission_version();
    EXPECT_EQ(applied(m::SetPaused{"root", true}).changed, 1u);
    EXPECT_EQ(root_state("root"), "1 1 1 paused");
    EXPECT_EQ(applied(m::SetPaused{"root", false}).changed, 1u);
    // Resuming moves the generation from 1 to 2 and puts the scan state back to idle.
    EXPECT_EQ(root_state("root"), "1 0 2 idle");
    EXPECT_EQ(permission_version(), permission);
    EXPECT_EQ(applied(m::SetPaused{"nope", true}).changed, 0u);
}

TEST_F(AuthorizationMutationsTest, ExcludeStoresTheNormalForm) {
    // Set by SQL so that no counter moves. The location must still be paused after the exclusion,
    // although its scan state becomes idle.
    sql("UPDATE scan_roots SET paused=1 WHERE id='root'");
    const int64_t permission = permission_version();
    // Unescaped, the input is "docs\.\\drafts/" with spaces around it. The outer spaces go, both
    // kinds of slash split, and the "." and empty components drop out, which leaves docs and
    // drafts.
    EXPECT_EQ(applied(m::Exclude{"root", "  docs\\.\\\\drafts/ "}).changed, 1u);
    EXPECT_EQ(exclusions(), "docs" + std::string(kPathSeparator) + "drafts");
    EXPECT_EQ(root_state("root"), "1 1 1 idle");
    EXPECT_EQ(permission_version(), permission + 1);
    // Again: nothing new is stored, but the location and both counters move.
    EXPECT_EQ(applied(m::Exclude{"root", "docs/drafts"}).changed, 1u);
    EXPECT_EQ(exclusions(), "docs" + std::string(kPathSeparator) + "drafts");
    EXPECT_EQ(root_state("root"), "1 1 2 idle");
    EXPECT_EQ(permission_version(), permission + 2);

    applied(m::Exclude{"root", "docs"});
    // Excluding a folder withdraws f2, while f1 in the same location stays reachable.
    EXPECT_FALSE(accessible("f2"));
    EXPECT_TRUE(accessible("f1"));
}

TEST_F(AuthorizationMutationsTest, ExcludeRefusesPathsOutsideTheLocation) {
    const std::string before = testing::library_dump(db());
    // Refused are blank paths, rooted paths, drive prefixes, a leading "." and any "..".
    // "docs/../x" is refused too, although it would resolve to a place inside the location.
    for (const char* path : {"", "  ", "/docs", "\\docs", "\\\\server\\share", "C:docs", "c:\\docs",
                             "./docs", ".", "docs/../x", "..", "docs/.."}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(apply(m::Exclude{"root", path}).error(), kBadRelativePath);
    }
    EXPECT_EQ(testing::library_dump(db()), before);
    // The path is fine here but the location is unknown. Unlike RevokeRoot, Exclude then fails
    // instead of reporting zero changes.
    const auto missing = apply(m::Exclude{"nope", "docs"});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), database_error());
    EXPECT_EQ(testing::library_dump(db()), before);
}

TEST_F(AuthorizationMutationsTest, IncludeMatchesTheNormalForm) {
    applied(m::Exclude{"root", "docs/drafts"});
    add_exclusion("root", "docs/./drafts//");  // stored as entered by an older version
    add_exclusion("root", "other");
    const int64_t permission = permission_version();
    // Stored paths are normalised as well as the requested one, so both spellings of docs/drafts
    // match and two rows go. The exclusion brought the generation to 1 and this brings it to 2,
    // once for the call and not once per row.
    EXPECT_EQ(applied(m::Include{"root", " docs\\drafts "}).changed, 2u);
    EXPECT_EQ(exclusions(), "other");
    EXPECT_EQ(root_state("root"), "1 0 2 idle");
    EXPECT_EQ(permission_version(), permission + 1);

    // An exclusion matches as a whole, so "docs" does not lift docs/drafts. A path without a
    // normal form matches nothing and, unlike in Exclude, is no error.
    EXPECT_EQ(applied(m::Include{"root", "docs"}).changed, 0u);
    EXPECT_EQ(applied(m::Include{"root", "../other"}).changed, 0u);
    EXPECT_EQ(applied(m::Include{"gone", "other"}).changed, 0u);
    EXPECT_EQ(root_state("root"), "1 0 2 idle");
    EXPECT_EQ(permission_version(), permission + 1);
}

TEST_F(AuthorizationMutationsTest, RebuildSearchReportsOne) {
    sql("DELETE FROM search_tri");
    // The count is 1 for the rebuild as a whole, although eight documents are indexed.
    EXPECT_EQ(applied(m::RebuildSearch{}).changed, 1u);
    EXPECT_EQ(testing::search_snapshot(db()), testing::rebuilt_search_snapshot(db()));
    EXPECT_EQ(count("SELECT count(*) FROM search_documents"), 8);
}

TEST(NormalizeRelativePathTest, ComponentsJoinedByTheSeparator) {
    const std::string s(kPathSeparator);
    // A "." is dropped after the first component but refused as the first. Only a letter and a
    // colon at the very start make a drive, so "1:x" and "docs/c:" pass. Dots within a name and
    // spaces inside the path are kept.
    const struct {
        const char* path;
        std::optional<std::string> normal;
    } cases[] = {
        {"docs", "docs"},
        {"docs/drafts", "docs" + s + "drafts"},
        {"docs\\drafts\\", "docs" + s + "drafts"},
        {"docs//./drafts/.", "docs" + s + "drafts"},
        {"a b/ c", "a b" + s + " c"},
        {"docs..", "docs.."},
        {".hidden", ".hidden"},
        {"1:x", "1:x"},
        {"docs/c:", "docs" + s + "c:"},
        {"", std::nullopt},
        {"/", std::nullopt},
        {"/docs", std::nullopt},
        {"\\\\?\\C:\\docs", std::nullopt},
        {"Z:", std::nullopt},
        {".", std::nullopt},
        {"./docs", std::nullopt},
        {"..", std::nullopt},
        {"docs/../x", std::nullopt},
        {"docs\\..", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(normalize_relative_path(c.path), c.normal);
    }
}

}  // namespace
}  // namespace ferncrest::core
