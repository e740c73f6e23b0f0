// Every plan against a brute-force reference: random libraries of mixed Chinese and English
// names, some queries with more than 2,048 full-text hits, random filters, page after page.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/library/search_text.h"
#include "tests/core/search/search_fixture.h"

namespace ferncrest::core {
namespace {

using testing::ids_of;
using testing::stored_path;

// Some entries differ only in the case of their first letter, such as "Report" and "report", so a
// plan that ignored letter case would return names the reference leaves out.
const std::vector<std::string> kSyllables = {
    "报告",   "数据",   "项目", "会议", "计划", "总结", "草稿",  "合同", "年度",  "季度",
    "Report", "report", "Data", "data", "plan", "Plan", "final", "v2",   "draft", "notes"};
// The empty separator joins syllables without a break, as in "报告数据", so a query can span the seam
// between two of them.
const std::vector<std::string> kSeparators = {"", " ", "-", "_"};
const std::vector<std::string> kExtensions = {".docx", ".txt", ".pdf", ".xlsx", ""};
const std::vector<std::string> kFolders = {"文档", "Docs", "work", "归档", "data"};
// "all" stands twice, which gives it two picks in five and leaves one in five for each narrower
// kind.
const std::vector<std::string> kKinds = {"all", "all", "file", "web", "workspace"};
// Asked in every library before the random queries: one that every file's location holds and no
// name ("lib"), one that names hold beside names that differ from it only in letter case
// ("Report"), and one that only such names come near ("REPORT").
const std::vector<std::string> kFixedQueries = {"lib", "Report", "REPORT"};

class SearchPropertyTest : public testing::SearchFixture {
  protected:
    // `n` must be above zero, since a modulo by zero is undefined; the result runs from 0 to n -
    // 1. The numbers come straight from the generator, whose sequence for a seed is fixed by the
    // C++ standard, while the standard distributions may differ between libraries.
    size_t pick(size_t n) { return static_cast<size_t>(random_() % n); }
    bool chance(int percent) { return static_cast<int>(random_() % 100) < percent; }
    // Returns a reference into `values`, so the list must not be empty and must outlive the use of
    // the result.
    template <class T>
    const T& any(const std::vector<T>& values) {
        return values[pick(values.size())];
    }

    // Joins one to three syllables: pick(3) gives 0, 1 or 2 further ones, each behind a separator.
    // "报告", then "_" and "Data", then ".pdf" make "报告_Data.pdf".
    std::string random_name() {
        std::string name = any(kSyllables);
        for (size_t parts = pick(3); parts > 0; --parts)
            name += any(kSeparators) + any(kSyllables);
        return name + any(kExtensions);
    }

    // A library of `files` files (some excluded or outside the location), web links and
    // workspaces, built in one transaction.
    void build_library(int files) {
        add_exclusion("lib", "归档");
        in_transaction([&] {
            for (int i = 0; i < files; ++i) {
                const std::string id = "f" + std::to_string(i);
                const std::string name = random_name();
                if (chance(2)) {
                    unreachable_file(id, name);
                } else {
                    // 2,300 files share 40 possible times, so many tie on the modified time and
                    // the plans must break those ties alike.
                    file(id, name, 1.7e12 + static_cast<double>(pick(40)) * 1000.0, any(kFolders));
                }
                documents_.push_back(id);
            }
            for (int i = 0; i < 40; ++i) {
                const std::string id = "l" + std::to_string(i);
                web(id, random_name(), "https://example.org/" + any(kSyllables),
                    1.7e12 + static_cast<double>(pick(40)) * 1000.0);
                documents_.push_back(id);
            }
            for (int i = 0; i < 30; ++i) {
                const std::string id = "w" + std::to_string(i);
                workspace(id, random_name());
                workspaces_.push_back(id);
            }
            // Random pairs can repeat; OR IGNORE skips a repeat instead of failing the whole
            // transaction.
            for (int i = 0; i < 300; ++i) {
                sql("INSERT OR IGNORE INTO workspace_resources(workspace_id,resource_id,added_at) "
                    "VALUES(?,?,0)",
                    any(workspaces_), any(documents_));
            }
        });
    }

    // A piece of some document's name or location, a common text, or one that occurs nowhere.
    std::string random_query() {
        static const std::vector<std::string> common = {
            ".", "a", "/", "lib", "报告", "t", "数", "Data", "no such text", "数据 ", "r", "e"};
        if (chance(40))
            return any(common);
        // Cutting by code point keeps the UTF-8 bytes of a Chinese character together. From 8
        // characters the length is 1 to 6, and with length 6 the start is 0 to 2, so the slice
        // stays inside the text.
        const auto characters = code_points(chance(70) ? random_name() : any(kFolders));
        const size_t length = 1 + pick(std::min<size_t>(6, characters.size()));
        const size_t start = pick(characters.size() - length + 1);
        return to_utf8({characters.begin() + static_cast<std::ptrdiff_t>(start),
                        characters.begin() + static_cast<std::ptrdiff_t>(start + length)});
    }

    SearchPageRequest random_page_request(const std::string& query) {
        SearchPageRequest request;
        request.request = {1, query, std::nullopt, any(kKinds)};
        // The picked string is copied into the request before the temporary list ends with the
        // statement.
        request.sort = any(std::vector<std::string>{"relevance", "name", "modified"});
        if (chance(20))
            request.request.workspace_id = any(workspaces_);
        // The lower bound lies 0 to 19 seconds after the base time and the upper one 20 to 39, so
        // a request with both never has them reversed.
        if (chance(20))
            request.modified_from = 1.7e12 + static_cast<double>(pick(20)) * 1000.0;
        if (chance(20))
            request.modified_to = 1.7e12 + static_cast<double>(20 + pick(20)) * 1000.0;
        if (chance(15))
            request.path_prefix = stored_path({"lib", any(kFolders)});
        return request;
    }

    std::mt19937 random_;
    std::vector<std::string> documents_;
    std::vector<std::string> workspaces_;
};

TEST_F(SearchPropertyTest, EveryPlanEqualsTheReferencePageAfterPage) {
    for (const uint32_t seed : {11u, 12u}) {
        SCOPED_TRACE(seed);
        // Seeding inside the loop makes the second library independent of how many numbers the
        // first one used.
        random_.seed(seed);
        documents_.clear();
        workspaces_.clear();
        // Rows that link resources to workspaces and roots go before the rows they name.
        sql("DELETE FROM workspace_resources");
        sql("DELETE FROM file_roots");
        sql("DELETE FROM resources");
        sql("DELETE FROM workspaces");
        sql("DELETE FROM scan_exclusions");
        build_library(2300);
        ASSERT_TRUE(rebuild_search_index(db()));  // rebuilt documents search the same
        const auto docs = testing::reference_documents(db());
        auto connection = connect();
        for (size_t round = 0; round < kFixedQueries.size() + 14; ++round) {
            const std::string query = normalize_query_text(
                round < kFixedQueries.size() ? kFixedQueries[round] : random_query());
            // A slice can be a lone space, so a query may have nothing left after normalizing.
            if (query.empty())
                continue;
            SCOPED_TRACE("query '" + query + "'");

            // Quick search: one candidate query in both plans, then the shared places.
            SearchRequest quick_request{1, query, std::nullopt, any(kKinds)};
            if (chance(20))
                quick_request.workspace_id = any(workspaces_);
            SearchCriteria quick_criteria{query,
                                          quick_request.workspace_id,
                                          quick_request.kind,
                                          "relevance",
                                          std::nullopt,
                                          std::nullopt,
                                          std::nullopt};
            auto expected = testing::reference_search(docs, quick_criteria);
            // The reference returns every match, while the candidate query stops at its limit.
            // Taking the smaller size keeps `resize` from padding a short list with empty ids.
            expected.resize(std::min<size_t>(expected.size(), kQuickSearchCandidates));
            std::vector<std::vector<std::string>> shared;
            for (const auto plan : {SearchPlan::full_text, SearchPlan::walk}) {
                const auto found = find_search_candidates(connection, query, quick_request, plan);
                ASSERT_TRUE(found);
                EXPECT_EQ(ids_of(*found), expected);
                const auto merged = quick_search_candidates(connection, query, quick_request, plan);
                ASSERT_TRUE(merged);
                shared.push_back(ids_of(*merged));
            }
            // The merged lists are compared with each other, because the reference only covers the
            // candidates before merging.
            EXPECT_EQ(shared[0], shared[1]);
            const auto answer =
                run_quick_search(*store_, quick_request, new_search_token()).value();
            // The cut to the listed length comes after the comparison above, which so covers the
            // full lists.
            shared[0].resize(std::min<size_t>(shared[0].size(), kQuickSearchListed));
            EXPECT_EQ(ids_of(answer.page.items), shared[0]);

            // Paged search: every plan, page after page.
            const auto request = random_page_request(query);
            SCOPED_TRACE("sort " + request.sort + ", kind " + request.request.kind);
            const auto criteria = criteria_of(request);
            // This list stays uncut: the joined pages must equal it, so a hit lost or repeated at
            // a page boundary shows up.
            const auto all = testing::reference_search(docs, criteria);
            EXPECT_EQ(pages_with_plan(criteria, SearchPlan::full_text), all);
            EXPECT_EQ(pages_with_plan(criteria, SearchPlan::walk), all);
            // Here the request goes in without a named plan, unlike the two calls above.
            EXPECT_EQ(all_pages(request), all);
        }
    }
}

}  // namespace
}  // namespace ferncrest::core
