/*
 * Runs quick search on the fixture's store and checks what it lists, in which order, and whether
 * it reports that more exists. A test adds entities through the fixture, searches, and compares
 * the returned ids with a hand-written list or with the fixture's brute-force reference over the
 * same database. The reference knows nothing of places shared between kinds, so mixed kinds with
 * more than thirty matches need a hand-written list.
 */
#include "core/search/quick_search.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/library/search_text.h"
#include "tests/core/search/search_fixture.h"

namespace ferncrest::core {
namespace {

using testing::ids_of;
using testing::numbered;
using testing::query_int;
using testing::repeated;

class QuickSearchTest : public testing::SearchFixture {
  protected:
    // The reference compares bytes and does not normalise, so the query goes through
    // normalize_query_text before it becomes the text to find.
    SearchCriteria relevance(const std::string& query, const std::string& kind = "all",
                             std::optional<std::string> workspace_id = {}) {
        SearchCriteria criteria;
        criteria.query = normalize_query_text(query);
        criteria.kind = kind;
        criteria.sort = "relevance";
        criteria.workspace_id = std::move(workspace_id);
        return criteria;
    }
    // The first 30 of the reference order (enough while no sharing between kinds applies).
    std::vector<std::string> first_30(const SearchCriteria& criteria) {
        auto ids = reference(criteria);
        // The length is capped because resize would pad a shorter list with empty ids: 10 ids stay
        // 10, while 100 become 30.
        ids.resize(std::min<size_t>(ids.size(), kQuickSearchListed));
        return ids;
    }
};

TEST_F(QuickSearchTest, QueryTextLimitsAndTheEmptyQuery) {
    workspace("w", "\u62A5\u544A");
    bump(true);
    bump();
    // Nothing but whitespace, with the wide space U+3000 among it, counts as no query: the answer
    // is empty and not an error, yet it still carries the request id, session and version numbers.
    const auto empty = quick(" \u3000\t ");
    EXPECT_TRUE(empty.page.items.empty());
    EXPECT_FALSE(empty.page.has_more);
    EXPECT_FALSE(empty.next_cursor.has_value());
    EXPECT_EQ(empty.request_id, 7u);
    EXPECT_EQ(empty.page.session, store_->session_id);
    EXPECT_EQ(empty.page.permission_version, 1u);
    EXPECT_EQ(empty.page.revision, 2u);

    // The character takes three bytes in UTF-8, so this text is 768 bytes long and passes only if
    // the limit counts characters. The three outer spaces would make 259 characters, so they must
    // be dropped before counting; one more letter makes 257 and is refused.
    const std::string longest = repeated("\u62A5", 256);
    EXPECT_TRUE(quick_result("  " + longest + "\u3000"));
    const auto too_long = quick_result(longest + "x");
    ASSERT_FALSE(too_long);
    EXPECT_EQ(too_long.error(),
              AppError::make("invalid_input", "搜索内容过长", "The search text is too long."));
    // The explicit length keeps the null and the b; built from the literal alone, the string would
    // end after the a.
    const auto with_null = quick_result(std::string("a\0b", 3));
    ASSERT_FALSE(with_null);
    EXPECT_EQ(with_null.error(), AppError::make("invalid_input", "搜索内容不能包含空字符",
                                                "Search text cannot contain null characters."));
}

TEST_F(QuickSearchTest, ThirtyMatchesFitThirtyOneSetHasMore) {
    for (int i = 0; i < 30; ++i)
        file(numbered("f", i), numbered("note ", i) + ".txt");
    auto answer = quick("note");
    EXPECT_EQ(answer.page.items.size(), 30u);
    EXPECT_FALSE(answer.page.has_more);
    EXPECT_EQ(ids_of(answer.page.items), first_30(relevance("note")));

    // The new name sorts last, so the listed thirty stay as they were and only has_more changes.
    file("f0030", "note 0030.txt");
    answer = quick("note");
    EXPECT_EQ(answer.page.items.size(), 30u);
    EXPECT_TRUE(answer.page.has_more);
    EXPECT_EQ(ids_of(answer.page.items), first_30(relevance("note")));
}

// 2 workspaces + 5 links + 100 files, all matching: the files rank best, yet both workspaces and
// all links get their places, sorted together with 23 files.
TEST_F(QuickSearchTest, KindAllSharesThePlacesBetweenKinds) {
    in_transaction([&] {
        for (int i = 0; i < 100; ++i)
            file(numbered("f", i), numbered("plan-", i));
        workspace("w1", "My plan A");
        workspace("w2", "My plan B");
        for (int i = 1; i <= 5; ++i)
            web("l" + std::to_string(i), "Weekly plan " + std::to_string(i));
    });
    std::vector<std::string> expected;
    // Thirty places less two workspaces and five links leave 23 for files, f0000 to f0022. The
    // rest follow by name, "My plan" before "Weekly plan".
    for (int i = 0; i < 23; ++i)
        expected.push_back(numbered("f", i));
    for (const char* id : {"w1", "w2", "l1", "l2", "l3", "l4", "l5"})
        expected.push_back(id);
    const auto answer = quick("plan");
    EXPECT_EQ(ids_of(answer.page.items), expected);
    EXPECT_TRUE(answer.page.has_more);

    auto connection = connect();
    const SearchRequest request{1, "plan", std::nullopt, "all"};
    // Each plan is forced in turn, since both must pick the same candidates.
    for (const auto plan : {SearchPlan::full_text, SearchPlan::walk}) {
        const auto candidates = quick_search_candidates(connection, "plan", request, plan);
        ASSERT_TRUE(candidates);
        ASSERT_EQ(candidates->size(), kQuickSearchCandidates);
        // f0023 is the 24th file: it ranks above the workspaces and links but stands last, behind
        // the thirty that are listed.
        EXPECT_EQ(candidates->back().entity_id, "f0023");  // the 31st only tells that more exist
    }

    // A single kind never shares: 30 files, more exist.
    const auto files = quick("plan", "file");
    EXPECT_EQ(ids_of(files.page.items), first_30(relevance("plan", "file")));
    EXPECT_TRUE(files.page.has_more);
    // A kind that no document has finds nothing and is no error.
    const auto folders = quick("plan", "folder");
    EXPECT_TRUE(folders.page.items.empty());
    EXPECT_FALSE(folders.page.has_more);
}

TEST_F(QuickSearchTest, WorkspaceFilterListsTheWorkspaceAndItsMembers) {
    workspace("w1", "Plan board");
    workspace("w2", "Plan two");
    file("f1", "plan one.txt");
    file("f2", "Plan two.txt");
    file("f3", "Plan three.txt");
    web("l1", "Plan site");
    link("w1", "f1");
    link("w1", "f2");
    link("w1", "l1");
    link("w2", "f3");
    const auto answer = quick("Plan", "all", "w1");
    // All three names begin with the query, so the name decides: board, site, two. Left out are
    // f1, whose small p does not match, f3, linked to w2 alone, and w2 itself, which matches by
    // name but is not the workspace asked for.
    EXPECT_EQ(ids_of(answer.page.items), (std::vector<std::string>{"w1", "l1", "f2"}));
    const auto workspace_item = answer.page.items.front();
    EXPECT_EQ(workspace_item.kind, "workspace");
    EXPECT_EQ(workspace_item.status, "available");
    EXPECT_EQ(workspace_item.location, "");
    EXPECT_EQ(workspace_item.modified_at, 0);
    EXPECT_EQ(workspace_item.size, 0);
    EXPECT_TRUE(workspace_item.workspace_ids.empty());
    EXPECT_EQ(workspace_item.match_field, "name");
}

TEST_F(QuickSearchTest, AccessCaseAndMatchedField) {
    // Most ids here name the field in which the query should be found, so the expected ids and the
    // expected fields below are the same list.
    file("name", "report.txt");
    file("path", "Q1.txt", 1000, "report");
    file("upper", "Report.txt");  // differs from the query only in letter case
    web("url", "Example", "https://report.example/");
    unreachable_file("hidden", "report-old.txt");
    const auto answer = quick("report");
    // Location-only matches follow the name matches, by name: "Example" before "Q1.txt".
    EXPECT_EQ(ids_of(answer.page.items), (std::vector<std::string>{"name", "url", "path"}));
    std::vector<std::optional<std::string>> fields;
    for (const auto& item : answer.page.items)
        fields.push_back(item.match_field);
    EXPECT_EQ(fields, (std::vector<std::optional<std::string>>{"name", "url", "path"}));
    EXPECT_EQ(ids_of(quick("Report").page.items), (std::vector<std::string>{"upper"}));
}

// Quotes, FTS5 operators, column filters and SQL text are searched as plain text.
TEST_F(QuickSearchTest, AnyQueryTextIsMatchedAsText) {
    const std::vector<std::string> names = {
        "a\"b.txt", "say \"hi\".txt", "NEAR(x y).txt",
        "-minus",   "text:abc",       "star*.md",
        "a OR b",   "it's.txt",       "\u62A5\u544A\"\u6570\u636E\"",
        "plain.txt"};
    for (size_t i = 0; i < names.size(); ++i)
        file("f" + std::to_string(i), names[i]);
    // Some of these are in none of the names, such as ^pl, which would find plain.txt if the caret
    // worked as an operator; the reference then expects an empty list.
    const std::vector<std::string> queries = {"a\"b",
                                              "\"hi\"",
                                              "\"",
                                              "\"\"",
                                              "NEAR(x",
                                              "-min",
                                              "-",
                                              "text:",
                                              "*",
                                              "OR",
                                              "a OR b",
                                              "'",
                                              "'; DROP TABLE resources; --",
                                              "\u544A\"",
                                              "^pl",
                                              "{text}:abc",
                                              "AND",
                                              "NOT a"};
    for (const auto& query : queries) {
        SCOPED_TRACE(query);
        const auto answer = quick_result(query);
        ASSERT_TRUE(answer) << answer.error().message_en;
        EXPECT_EQ(ids_of(answer->page.items), first_30(relevance(query)));
    }
    // A fixed answer as well, so that the test does not rest on the reference alone.
    EXPECT_EQ(ids_of(quick("a\"b").page.items), std::vector<std::string>{"f0"});
    // All ten files still have their rows after the query that spells out a DROP TABLE.
    EXPECT_EQ(query_int(db(), "SELECT count(*) FROM resources"), 10);
}

}  // namespace
}  // namespace ferncrest::core
