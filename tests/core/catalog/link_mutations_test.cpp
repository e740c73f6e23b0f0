/*
 * Runs the link, unlink, transfer, favourite and web link mutations against a prepared library and
 * compares the response as well as the rows left behind. applied hands back the response itself,
 * while apply gives a result whose error can be read. The fixture's link and sql write rows
 * directly, so a test can set up states that a mutation would refuse. Refusals that must leave no
 * trace are checked by dumping the library before and after, so direct changes made in between
 * have to be undone first.
 */
#include "core/catalog/link_mutations.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/core/catalog/mutation_fixture.h"

namespace ferncrest::core {
namespace {

namespace m = mutations;

const AppError kMissingLink =
    AppError::make("conflict", "网页已不存在", "The saved link no longer exists.");
const AppError kInvalidUrl = AppError::make("invalid_input", "请输入有效的 http/https 网址",
                                            "Enter a valid HTTP/HTTPS URL.");
// An address over the length limit gets this error too, as the long_url case below shows.
const AppError kUnsupportedUrl =
    AppError::make("invalid_input", "仅支持不含登录凭据的 http/https 网址",
                   "Only HTTP/HTTPS URLs without login credentials are supported.");

class LinkMutationsTest : public testing::MutationFixture {
  protected:
    // The inner query sorts the ids so that the text does not depend on insertion order.
    // group_concat over no rows is NULL, which coalesce turns into an empty text for an empty
    // workspace.
    std::string members(const std::string& workspace) {
        return testing::query_text(db(),
                                   "SELECT coalesce(group_concat(resource_id,','),'') FROM "
                                   "(SELECT resource_id FROM workspace_resources WHERE "
                                   "workspace_id='" +
                                       workspace + "' ORDER BY resource_id)");
    }
    // Ordering by rowid lists activities as they were written. An activity without a resource
    // makes the joined text NULL, and group_concat leaves it out.
    std::string activity_kinds() {
        return testing::query_text(db(),
                                   "SELECT coalesce(group_concat(kind||':'||resource_id,' '),"
                                   "'') FROM (SELECT * FROM activities ORDER BY rowid)");
    }
    // The times are stored as floating point numbers and therefore read back with a trailing .0.
    std::string web_row(const std::string& id) {
        return testing::query_text(db(),
                                   "SELECT name||'|'||location||'|'||created_at||'|'||"
                                   "modified_at||'|'||favorite FROM resources WHERE id='" +
                                       id + "'");
    }
};

TEST_F(LinkMutationsTest, LinkCountsEachNewReferenceOnce) {
    // f1 is already in ws1 and f2 is given twice, so only f2 and w1 count, and only they get an
    // activity.
    EXPECT_EQ(applied(m::Link{"ws1", {"f1", "f2", "f2", "w1"}}).changed, 2u);
    EXPECT_EQ(members("ws1"), "f1,f2,w1");
    EXPECT_EQ(activity_kinds(), "linked:f2 linked:w1");
    EXPECT_EQ(apply(m::Link{"nope", {"f1"}}).error(), testing::kMissingWorkspace);
    EXPECT_EQ(apply(m::Link{"ws1", {"x1"}}).error().code, "not_authorized");
    // The length of the list is what counts: 1001 copies of one reachable id are refused although
    // they name a single file.
    EXPECT_EQ(apply(m::Link{"ws1", std::vector<std::string>(1001, "f1")}).error().code,
              "invalid_input");
}

TEST_F(LinkMutationsTest, UnlinkRemovesEvenReferencesOutOfReach) {
    // Written directly, because m::Link refuses x1. Unlink must still be able to remove such a
    // reference.
    link("ws1", "x1");
    // x1 counts once despite being named twice, and f2 adds nothing because it is not in ws1.
    EXPECT_EQ(applied(m::Unlink{"ws1", {"x1", "f2", "x1"}}).changed, 1u);
    EXPECT_EQ(members("ws1"), "f1");
    EXPECT_EQ(activity_kinds(), "unlinked:x1");
    EXPECT_EQ(apply(m::Unlink{"nope", {"f1"}}).error(), testing::kMissingWorkspace);
    EXPECT_EQ(apply(m::Unlink{"ws1", std::vector<std::string>(1001, "f1")}).error().code,
              "invalid_input");
}

TEST_F(LinkMutationsTest, TransferMovesReferencesAndKeepsTheTargetsTime) {
    link("ws1", "f2");
    link("ws2", "f2");  // already in the target, added at 0
    // Both references leave ws1, so both count, even though ws2 gains only f1.
    EXPECT_EQ(applied(m::Transfer{"ws1", "ws2", {"f1", "f2"}}).changed, 2u);
    EXPECT_EQ(members("ws1"), "");
    EXPECT_EQ(members("ws2"), "f1,f2");
    EXPECT_EQ(count("SELECT CAST(added_at AS INTEGER) FROM workspace_resources WHERE "
                    "workspace_id='ws2' AND "
                    "resource_id='f2'"),
              0);
    EXPECT_EQ(activity_kinds(), "transferred:f1 transferred:f2");

    // The same workspace on both sides does nothing, whatever the ids.
    EXPECT_EQ(applied(m::Transfer{"ws2", "ws2", {"nope", "x1"}}).changed, 0u);
    const std::string before = testing::library_dump(db());
    // f1 is in ws2 but f3 is not. One missing reference refuses the whole transfer, so f1 must
    // stay where it is.
    const auto moved = apply(m::Transfer{"ws2", "ws1", {"f1", "f3"}});
    ASSERT_FALSE(moved) << moved->changed;
    EXPECT_EQ(moved.error(),
              AppError::make("conflict", "来源引用已变更，请刷新",
                             "The source reference has changed. Refresh and try again."));
    EXPECT_EQ(apply(m::Transfer{"ws2", "nope", {"f1"}}).error(), testing::kMissingWorkspace);
    link("ws2", "x1");
    EXPECT_EQ(apply(m::Transfer{"ws2", "ws1", {"x1"}}).error().code, "not_authorized");
    // The reference added for the check above has to go again, or the dump would differ for that
    // reason alone.
    sql("DELETE FROM workspace_resources WHERE resource_id='x1'");
    EXPECT_EQ(testing::library_dump(db()), before);
}

TEST_F(LinkMutationsTest, FavoriteNeedsAccess) {
    EXPECT_EQ(applied(m::Favorite{"f1", true}).changed, 1u);
    // Setting the same value again still reports 1, so changed does not tell whether the flag was
    // different before.
    EXPECT_EQ(applied(m::Favorite{"f1", true}).changed, 1u);
    EXPECT_EQ(count("SELECT favorite FROM resources WHERE id='f1'"), 1);
    EXPECT_EQ(applied(m::Favorite{"f1", false}).changed, 1u);
    EXPECT_EQ(count("SELECT favorite FROM resources WHERE id='f1'"), 0);
    EXPECT_EQ(apply(m::Favorite{"x1", true}).error().code, "not_authorized");
    // A missing file and one out of reach get the same code.
    EXPECT_EQ(apply(m::Favorite{"nope", true}).error().code, "not_authorized");
}

TEST_F(LinkMutationsTest, SaveWebCreatesThenUpdatesOneLink) {
    // The name and the address are trimmed, scheme and host become lower case, and an empty path
    // becomes a slash.
    const auto created =
        applied(m::SaveWeb{std::nullopt, " News ", "  HTTPS://Example.COM  ", "ws2"});
    EXPECT_EQ(created.changed, 1u);
    ASSERT_TRUE(created.id);
    const std::string id = *created.id;
    EXPECT_EQ(web_row(id), "News|https://example.com/|1700000000000.0|1700000000000.0|0");
    EXPECT_EQ(members("ws2"), id);
    EXPECT_EQ(activity_kinds(), "web_saved:" + id + " linked:" + id);
    // Set directly so that the update below can be seen to keep it.
    sql("UPDATE resources SET favorite=1 WHERE id=?", id);

    // The step separates the two times: created_at must stay at 1700000000000 while modified_at
    // moves to 1700000000005.
    fakes().clock.advance(std::chrono::milliseconds(5));
    const auto updated = applied(m::SaveWeb{id, "Daily", "http://example.org/a b", "ws2"});
    EXPECT_EQ(updated, (MutationResponse{id, 1}));
    EXPECT_EQ(web_row(id), "Daily|http://example.org/a%20b|1700000000000.0|1700000000005.0|1");
    // Already in the workspace: saved again, but not linked again.
    EXPECT_EQ(activity_kinds(), "web_saved:" + id + " linked:" + id + " web_saved:" + id);
    // The search row has to follow the update, or a search would still find the old name and
    // address.
    EXPECT_EQ(testing::query_text(db(),
                                  "SELECT name||'|'||location||'|'||modified_at FROM "
                                  "search_documents WHERE entity_id='" +
                                      id + "'"),
              "Daily|http://example.org/a%20b|1700000000005.0");
}

TEST_F(LinkMutationsTest, SaveWebChecksInTheOrderOfItsSteps) {
    // The prefix has 20 characters, so 8172 letters bring the whole to exactly 8192.
    const std::string long_url = "https://example.com/" + std::string(8192 - 20, 'a');
    // The early cases carry several mistakes at once, and the expected error shows which check
    // comes first: workspace, then name, then address. The last two name an existing file and an
    // unknown id, which are both refused as missing links.
    const struct {
        m::SaveWeb save;
        AppError error;
    } cases[] = {
        {{std::nullopt, "", "nonsense", "nope"}, testing::kMissingWorkspace},
        {{std::nullopt, "", "nonsense", std::nullopt},
         AppError::make("invalid_input", "名称须为 1–200 个字符",
                        "Use a name between 1 and 200 characters.")},
        {{std::nullopt, "N", "nonsense", std::nullopt}, kInvalidUrl},
        {{std::nullopt, "N", "https://", std::nullopt}, kInvalidUrl},
        {{std::nullopt, "N", "ftp://example.com/", std::nullopt}, kUnsupportedUrl},
        {{std::nullopt, "N", "mailto:someone@example.com", std::nullopt}, kUnsupportedUrl},
        {{std::nullopt, "N", "https://user@example.com/", std::nullopt}, kUnsupportedUrl},
        {{std::nullopt, "N", "https://:secret@example.com/", std::nullopt}, kUnsupportedUrl},
        {{std::nullopt, "N", long_url + "a", std::nullopt}, kUnsupportedUrl},
        {{"f1", "N", "https://example.com/", std::nullopt}, kMissingLink},
        {{"nope", "N", "https://example.com/", std::nullopt}, kMissingLink},
    };
    const std::string before = testing::library_dump(db());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.save.url.substr(0, 40));
        const auto response = apply(c.save);
        ASSERT_FALSE(response);
        EXPECT_EQ(response.error(), c.error);
    }
    // This comparison must come before the save below, which does write.
    EXPECT_EQ(testing::library_dump(db()), before);
    EXPECT_EQ(long_url.size(), 8192u);
    // 8192 characters are accepted, while the case with one more was refused.
    EXPECT_TRUE(apply(m::SaveWeb{std::nullopt, "Long", long_url, std::nullopt}));
}

TEST_F(LinkMutationsTest, DeleteWebTakesItsReferencesAndHistory) {
    // w1 is linked in both workspaces so that the delete has two references and two activities to
    // take along.
    applied(m::Link{"ws2", {"w1"}});
    applied(m::Link{"ws1", {"w1", "f2"}});
    EXPECT_EQ(applied(m::DeleteWeb{"w1"}).changed, 1u);
    EXPECT_EQ(count("SELECT count(*) FROM resources WHERE id='w1'"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM workspace_resources WHERE resource_id='w1'"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM search_documents WHERE entity_id='w1'"), 0);
    // The history of w1 is gone from both workspaces, while the entry for f2 from the same Link
    // call remains.
    EXPECT_EQ(activity_kinds(), "linked:f2");
    EXPECT_EQ(apply(m::DeleteWeb{"w1"}).error(), kMissingLink);
    EXPECT_EQ(apply(m::DeleteWeb{"f1"}).error(), kMissingLink);
}

}  // namespace
}  // namespace ferncrest::core
