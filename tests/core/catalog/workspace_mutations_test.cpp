/*
 * Sends create, reorder, rename and delete requests for workspaces to a fixture library and checks
 * the stored rows with SQL. A request meant to succeed goes through `applied`, whose answer gives
 * the number of changed items, while a refused one goes through `apply`, whose error is compared.
 * Refusals of create and reorder are bracketed by two library dumps, which must be equal. The
 * helpers turn the activity log and the display order into one string, so a single comparison
 * covers both content and order.
 */
#include "core/catalog/workspace_mutations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/core/catalog/mutation_fixture.h"

namespace ferncrest::core {
namespace {

namespace m = mutations;

// Compared as a whole error, so the code and both message texts have to match.
const AppError kListChanged =
    AppError::make("conflict", "工作区列表已变化，请刷新后重试",
                   "The workspace list has changed. Refresh and try again.");

class WorkspaceMutationsTest : public testing::MutationFixture {
  protected:
    // The activities in the order they were recorded: "kind:name:resource".
    std::string activities() {
        // A row without a resource shows "-", and an empty log gives "" because group_concat over
        // no rows is NULL.
        return testing::query_text(
            db(),
            "SELECT coalesce(group_concat(kind||':'||name||':'||coalesce(resource_id,'-'),"
            "' '),'') FROM (SELECT * FROM activities ORDER BY rowid)");
    }
    std::string workspace_order() {
        // Equal sort_order values are settled by the newer created_at, then by id.
        return testing::query_text(db(),
                                   "SELECT group_concat(name,',') FROM (SELECT name FROM "
                                   "workspaces ORDER BY sort_order,created_at DESC,id)");
    }
};

TEST_F(WorkspaceMutationsTest, CreateLinksEachResourceOnceAfterTheWorkspace) {
    const auto created = applied(m::CreateWorkspace{"  Plans  ", {{"f2", "w1", "f2"}}});
    // One workspace plus two links: "f2" is asked for twice but linked once, so 1 + 2 = 3.
    EXPECT_EQ(created.changed, 3u);
    ASSERT_TRUE(created.id);
    EXPECT_EQ(created.id->size(), 36u);
    // The spaces around "  Plans  " are gone from the stored name.
    EXPECT_EQ(testing::query_text(db(),
                                  "SELECT name||' '||created_at||' '||sort_order FROM "
                                  "workspaces WHERE id='" +
                                      *created.id + "'"),
              "Plans 1700000000000.0 0");
    // The workspace comes first, then the links in the order requested, f2 before w1. The
    // workspace's own entry has no resource id.
    EXPECT_EQ(activities(), "workspace_created:Plans:- linked:beta.txt:f2 linked:Example:w1");
    EXPECT_EQ(testing::query_text(db(),
                                  "SELECT kind||'|'||name||'|'||location||'|'||"
                                  "coalesce(modified_at,'none') FROM search_documents "
                                  "WHERE entity_id='" +
                                      *created.id + "'"),
              "workspace|Plans||none");
    EXPECT_EQ(applied(m::CreateWorkspace{"Empty", std::nullopt}).changed, 1u);
}

TEST_F(WorkspaceMutationsTest, CreateWithAResourceOutOfReachCreatesNothing) {
    // One dump serves both refusals, so a workspace or link left behind by either would show at
    // the end.
    const std::string before = testing::library_dump(db());
    const auto refused = apply(m::CreateWorkspace{"Plans", {{"f1", "x1"}}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, "not_authorized");
    EXPECT_FALSE(apply(m::CreateWorkspace{"", std::nullopt}));
    EXPECT_EQ(testing::library_dump(db()), before);
}

TEST_F(WorkspaceMutationsTest, ReorderNeedsEveryWorkspaceExactlyOnce) {
    EXPECT_EQ(applied(m::ReorderWorkspaces{{"ws2", "ws1"}}).changed, 2u);
    EXPECT_EQ(workspace_order(), "Second,First");
    // A workspace made after a reorder is the newest at position 0: it lists first.
    applied(m::CreateWorkspace{"Newest", std::nullopt});
    EXPECT_EQ(workspace_order(), "Newest,Second,First");

    const std::string before = testing::library_dump(db());
    // The library now holds three workspaces. The lists are empty, one short (the pair accepted
    // above), of the right length with an unknown id, and of the right length with a repeat, so
    // comparing lengths is not enough.
    const std::vector<std::vector<std::string>> refused = {
        {},
        {"ws2", "ws1"},
        {"ws2", "ws1", "nope"},
        {"ws2", "ws1", "ws1"},
    };
    for (const auto& ids : refused) {
        const auto response = apply(m::ReorderWorkspaces{ids});
        ASSERT_FALSE(response);
        EXPECT_EQ(response.error(), kListChanged);
    }
    EXPECT_EQ(testing::library_dump(db()), before);
}

TEST_F(WorkspaceMutationsTest, ReorderOfNoWorkspacesIsEmpty) {
    // Links go first, so no link row is left naming a removed workspace.
    sql("DELETE FROM workspace_resources");
    sql("DELETE FROM workspaces");
    // The empty list refused above is accepted here because it names the whole, empty set.
    EXPECT_EQ(applied(m::ReorderWorkspaces{{}}).changed, 0u);
}

TEST_F(WorkspaceMutationsTest, RenameRewritesTheDocumentUnderItsRowid) {
    // Read before the rename, so the lookup in search_tri below proves the text was replaced under
    // the same rowid.
    const int64_t rowid = count("SELECT rowid FROM search_documents WHERE entity_id='ws1'");
    EXPECT_EQ(applied(m::RenameWorkspace{"ws1", " Renamed "}).changed, 1u);
    EXPECT_EQ(applied(m::RenameWorkspace{"ws1", "Renamed"}).changed, 1u);  // same name: still one
    EXPECT_EQ(testing::query_text(db(), "SELECT name FROM workspaces WHERE id='ws1'"), "Renamed");
    EXPECT_EQ(testing::query_text(
                  db(), "SELECT text FROM search_tri WHERE rowid=" + std::to_string(rowid)),
              "Renamed\n");
    EXPECT_EQ(activities(), "workspace_renamed:Renamed:- workspace_renamed:Renamed:-");

    EXPECT_EQ(apply(m::RenameWorkspace{"nope", "X"}).error(), testing::kMissingWorkspace);
    // The workspace is tested before the name.
    EXPECT_EQ(apply(m::RenameWorkspace{"nope", ""}).error(), testing::kMissingWorkspace);
    // A name of spaces is refused like an empty one, since names are trimmed first.
    EXPECT_EQ(apply(m::RenameWorkspace{"ws1", " "}).error().code, "invalid_input");
}

TEST_F(WorkspaceMutationsTest, DeleteKeepsResourcesAndPastActivities) {
    // Renaming first leaves an activity that has to outlive the workspace, and shows that the
    // deletion is logged under the current name.
    applied(m::RenameWorkspace{"ws1", "Kept name"});
    EXPECT_EQ(applied(m::DeleteWorkspace{"ws1"}).changed, 1u);
    EXPECT_EQ(count("SELECT count(*) FROM workspaces WHERE id='ws1'"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM workspace_resources WHERE workspace_id='ws1'"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM resources WHERE id='f1'"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM search_documents WHERE entity_id='ws1'"), 0);
    EXPECT_EQ(activities(), "workspace_renamed:Kept name:- workspace_deleted:Kept name:-");
    EXPECT_EQ(apply(m::DeleteWorkspace{"ws1"}).error(), testing::kMissingWorkspace);
}

}  // namespace
}  // namespace ferncrest::core
