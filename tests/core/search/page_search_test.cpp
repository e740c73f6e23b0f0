/*
 * Tests paged search from the raw request to the last page. The first tests check how a request is
 * validated and turned into normalised criteria, and how two sets of criteria are compared. The
 * rest run on a database from the shared fixture: a page of up to 100 items is fetched, its cursor
 * is copied into the next request, and the service accepts it only while session, revisions,
 * criteria and offset still match. Expected orders come from the fixture's reference() and are
 * compared with the pages joined together.
 */
#include "core/search/page_search.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/search/page_criteria.h"
#include "core/search/page_query.h"
#include "tests/core/search/search_fixture.h"

namespace ferncrest::core {
namespace {

using testing::ids_of;
using testing::numbered;
using testing::repeated;

// Refused cursors are compared with this whole value, code and both messages, so a caller cannot
// tell from the error which check failed.
const AppError kStale =
    AppError::make("stale_cursor", "搜索结果或条件已变化，请从第一页重新加载",
                   "The search results or criteria have changed. Reload from the first page.");

// Builds a first-page request: offset and cursor keep their defaults. The leading 3 is the request
// id, which the answer must return unchanged.
SearchPageRequest request_for(std::string query, std::string sort = "relevance",
                              std::string kind = "all") {
    SearchPageRequest request;
    request.request = {3, std::move(query), std::nullopt, std::move(kind)};
    request.sort = std::move(sort);
    return request;
}

// Each case starts from a fresh valid request and changes it, so a refusal can be traced to that
// change. The case with both a null character and a bad kind fixes the order: the text is checked
// for nulls before the kind is looked at.
TEST(SearchPageValidation, EveryRuleHasItsMessage) {
    const std::string query_message = "Enter between 1 and 256 characters to search.";
    const std::string date_message = "Select a valid modification date range.";
    const std::string path_message = "The path filter is invalid.";
    // NaN compares false with every number, so a test for "below the minimum or above the maximum"
    // alone would let it pass. The case below keeps a separate refusal in place.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        std::function<void(SearchPageRequest&)> change;
        std::string message_en;  // empty: accepted
    };
    // The query limit counts characters after trimming, not bytes: 256 copies of U+6570 take 768
    // bytes in UTF-8 and still pass with a space at each end. Times may reach 8.64e15 in either
    // direction, and adding 1 there still gives a different double. A path may have 8192
    // characters after normalisation: "c:/" plus 8186 is only 8189, but the four characters of the
    // extended prefix make it 8193.
    const std::vector<Case> cases = {
        {"plain", [](auto&) {}, ""},
        {"null character", [](auto& r) { r.request.query = std::string("a\0", 2); },
         "Search text cannot contain null characters."},
        {"null before bad kind",
         [](auto& r) {
             // The length is passed explicitly because a string built from the bare literal would
             // stop at the null and come out empty.
             r.request.query = std::string("\0", 1);
             r.request.kind = "x";
         },
         "Search text cannot contain null characters."},
        {"empty", [](auto& r) { r.request.query = ""; }, query_message},
        {"white space only", [](auto& r) { r.request.query = " \u3000\n"; }, query_message},
        {"256 characters", [](auto& r) { r.request.query = " " + repeated("\u6570", 256) + " "; },
         ""},
        {"257 characters", [](auto& r) { r.request.query = repeated("\u6570", 257); },
         query_message},
        {"kind", [](auto& r) { r.request.kind = "All"; }, "The resource type is invalid."},
        {"sort", [](auto& r) { r.sort = "size"; }, "The sort order is invalid."},
        {"from alone", [](auto& r) { r.modified_from = -8.64e15; }, ""},
        {"to alone", [](auto& r) { r.modified_to = 8.64e15; }, ""},
        {"from below to", [](auto& r) { r.modified_from = 1, r.modified_to = 2; }, ""},
        {"from equal to", [](auto& r) { r.modified_from = 2, r.modified_to = 2; }, date_message},
        {"from above to", [](auto& r) { r.modified_from = 3, r.modified_to = 2; }, date_message},
        {"from too large", [](auto& r) { r.modified_from = 8.64e15 + 1; }, date_message},
        {"to not a number", [=](auto& r) { r.modified_to = nan; }, date_message},
        {"from infinite", [=](auto& r) { r.modified_from = -inf; }, date_message},
        {"path at the limit", [](auto& r) { r.path_prefix = "/" + std::string(8191, 'p'); }, ""},
        {"path past the limit", [](auto& r) { r.path_prefix = "/" + std::string(8192, 'p'); },
         path_message},
        {"drive path past the limit after its prefix",
         [](auto& r) { r.path_prefix = "c:/" + std::string(8186, 'p'); }, path_message},
        {"path with null", [](auto& r) { r.path_prefix = std::string("/a\0", 3); }, path_message},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto request = request_for("report");
        c.change(request);
        const auto criteria = validate_search_page_request(request);
        if (c.message_en.empty()) {
            EXPECT_TRUE(criteria) << criteria.error().message_en;
        } else {
            ASSERT_FALSE(criteria);
            EXPECT_EQ(criteria.error().code, "invalid_input");
            EXPECT_EQ(criteria.error().message_en, c.message_en);
        }
    }
    const auto zh = validate_search_page_request(request_for(""));
    EXPECT_EQ(zh.error().message, "请输入 1–256 字搜索内容");
}

TEST(SearchPageValidation, CriteriaAreNormalised) {
    // The query has a space and a tab to trim, and an "e" followed by a combining acute accent,
    // which must become the single character U+00E9. The empty path prefix set below must turn
    // into no filter at all.
    auto request = request_for(" Caf" + std::string("e\u0301") + "\t", "name", "file");
    request.request.workspace_id = "w";
    request.modified_from = 5;
    request.path_prefix = "";
    auto criteria = validate_search_page_request(request).value();
    EXPECT_EQ(criteria,
              (SearchCriteria{"Caf\u00E9", "w", "file", "name", 5.0, std::nullopt, std::nullopt}));
    request.path_prefix = "c:/Data/x";
    criteria = validate_search_page_request(request).value();
    EXPECT_EQ(criteria.path_prefix, "\\\\?\\c:\\Data\\x");
}

TEST(NormalizePathPrefix, DrivePathsGetTheExtendedFormOthersStay) {
    struct Case {
        std::string raw;
        std::string normalized;
    };
    // Only a letter, a colon and a separator together count as a drive path. That form gets the
    // extended prefix and backslashes throughout, and the letter keeps its case. "c:" and "c:x/y"
    // lack the separator, and "1:/x" lacks the letter, so their slashes stay as they are, as they
    // do in a server path. Composing accents applies to other paths too.
    const std::vector<Case> cases = {
        {"c:/Users/me", "\\\\?\\c:\\Users\\me"},
        {"D:\\x/y", "\\\\?\\D:\\x\\y"},
        {"c:\\", "\\\\?\\c:\\"},
        {"c:", "c:"},
        {"c:x/y", "c:x/y"},
        {"1:/x", "1:/x"},
        {"\\\\server\\share/x", "\\\\server\\share/x"},
        {"\\\\?\\C:\\x", "\\\\?\\C:\\x"},
        {"/home/me/docs", "/home/me/docs"},
        {" c:/x ", " c:/x "},  // nothing is trimmed
        {"/caf" + std::string("e\u0301"), "/caf\u00E9"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(normalize_path_prefix(c.raw), c.normalized) << c.raw;
    }
}

TEST(SameSearchCriteria, AllSevenFieldsCount) {
    const SearchCriteria base{"q", std::nullopt, "all", "name", 1.0, std::nullopt, "/p"};
    EXPECT_TRUE(same_search_criteria(base, base));
    // Eight changes cover seven fields, since `modified_from` is tried both removed and altered.
    // An empty workspace id must differ from none, and upper case from lower case in the query.
    std::vector<std::function<void(SearchCriteria&)>> changes = {
        [](auto& c) { c.query = "Q"; },           [](auto& c) { c.workspace_id = ""; },
        [](auto& c) { c.kind = "file"; },         [](auto& c) { c.sort = "modified"; },
        [](auto& c) { c.modified_from.reset(); }, [](auto& c) { c.modified_to = 1.0; },
        [](auto& c) { c.path_prefix.reset(); },   [](auto& c) { c.modified_from = 1.5; },
    };
    for (const auto& change : changes) {
        SearchCriteria other = base;
        change(other);
        EXPECT_FALSE(same_search_criteria(base, other));
    }
    SearchCriteria zero = base;
    zero.modified_from = 0.0;
    SearchCriteria negative_zero = base;
    negative_zero.modified_from = -0.0;
    // 0.0 and -0.0 have different bits but are equal as numbers, so a comparison of bytes or of
    // printed text would fail here.
    EXPECT_TRUE(same_search_criteria(zero, negative_zero));  // times compare as numbers
}

class PageSearchTest : public testing::SearchFixture {
  protected:
    // Uses EXPECT because the ASSERT macros return without a value and cannot be used in a
    // function that returns one. After a failure the caller gets an empty answer and carries on,
    // so a test that needs the cursor has to assert it.
    SearchAnswer first_page(const SearchPageRequest& request) {
        auto answer = page(request);
        EXPECT_TRUE(answer) << (answer ? "" : answer.error().message_en);
        return answer ? *answer : SearchAnswer{};
    }
    // A request for the page after `answer`, as the interface sends it.
    static SearchPageRequest next_request(SearchPageRequest request, const SearchAnswer& answer) {
        request.cursor = answer.next_cursor;
        // The offset must equal the cursor's `next_offset`, or the cursor is refused as stale.
        // Without a cursor the offset falls back to 0 and the result is a first-page request
        // again.
        request.offset = answer.next_cursor ? answer.next_cursor->next_offset : 0;
        return request;
    }
};

TEST_F(PageSearchTest, HundredMatchesFitHundredAndOneGiveACursor) {
    // Exactly 100 matches fill one page. A cursor here would lead to an empty second page, so
    // `has_more` must be false.
    in_transaction([&] {
        for (int i = 0; i < 100; ++i)
            file(numbered("f", i), numbered("memo ", i), 1000.0 + i);
    });
    bump();
    for (const std::string sort : {"relevance", "name", "modified"}) {
        SCOPED_TRACE(sort);
        const auto request = request_for("memo", sort);
        auto answer = first_page(request);
        EXPECT_EQ(answer.page.items.size(), 100u);
        EXPECT_FALSE(answer.page.has_more);
        EXPECT_FALSE(answer.next_cursor);
        EXPECT_EQ(answer.request_id, 3u);
        EXPECT_EQ(ids_of(answer.page.items), reference(criteria_of(request)));
    }
    // This is match 101, and it comes last in every sort: its name follows "memo 0099" and its
    // time 999 is older than the rest, which start at 1000. The second page therefore holds one
    // item whichever order is used.
    file("f0100", "memo 0100", 999);
    for (const std::string sort : {"relevance", "name", "modified"}) {
        SCOPED_TRACE(sort);
        const auto request = request_for("memo", sort);
        const auto answer = first_page(request);
        EXPECT_EQ(answer.page.items.size(), 100u);
        EXPECT_TRUE(answer.page.has_more);
        ASSERT_TRUE(answer.next_cursor);
        const auto& cursor = *answer.next_cursor;
        EXPECT_EQ(cursor.version, 4u);
        EXPECT_EQ(cursor.session, store_->session_id);
        // Still 1 after the extra file was added, so the fixture's file() does not advance the
        // revision by itself; bump() does.
        EXPECT_EQ(cursor.revision, 1u);
        EXPECT_EQ(cursor.revision, answer.page.revision);
        EXPECT_EQ(cursor.next_offset, 100u);
        EXPECT_EQ(cursor.criteria, criteria_of(request));
        const auto& last = answer.page.items.back();
        // The cursor stores the sort keys of the last item on the page, and which keys depends on
        // the sort. Name and id end each of them, so items with equal times or ranks still have
        // one fixed order.
        if (sort == "name") {
            EXPECT_EQ(cursor.name_position, (SearchNamePosition{last.name, last.id}));
        } else if (sort == "relevance") {
            EXPECT_EQ(cursor.rank_position, (SearchRankPosition{1, last.name, last.id}));
        } else {
            EXPECT_EQ(cursor.modified_position,
                      (SearchModifiedPosition{last.modified_at, last.name, last.id}));
        }
        // The three bools add up as integers, so this states that exactly one position is set. A
        // cursor with none or two is refused as stale in the next test.
        EXPECT_EQ(cursor.name_position.has_value() + cursor.rank_position.has_value() +
                      cursor.modified_position.has_value(),
                  1);
        const auto second = first_page(next_request(request, answer));
        EXPECT_EQ(second.page.items.size(), 1u);
        EXPECT_FALSE(second.next_cursor);
        EXPECT_EQ(all_pages(request), reference(criteria_of(request)));
    }
}

// Takes one valid follow-up request, damages it in one way per case and checks that the service
// refuses it or, for harmless changes, still accepts it.
TEST_F(PageSearchTest, CursorIsHonouredOnlyUnchanged) {
    in_transaction([&] {
        for (int i = 0; i < 150; ++i)
            file(numbered("f", i), numbered("memo ", i), 1000.0 + i % 7);
    });
    const auto request = request_for("memo", "name");
    const auto first = first_page(request);
    ASSERT_TRUE(first.next_cursor);
    const auto next = next_request(request, first);
    // The unchanged request must work first. Otherwise the stale cases could pass for a reason
    // that has nothing to do with their change.
    ASSERT_TRUE(page(next));

    struct Case {
        const char* what;
        std::function<void(SearchPageRequest&)> change;
        bool stale;
    };
    // Cases that could trip two checks change both sides: 150 is written to the offset and to
    // `next_offset`, so only the rule about multiples of 100 is left to refuse it. Other white
    // space around the query is accepted because criteria are compared after normalisation. The
    // name in a position may have 32,768 bytes, one more is refused.
    const std::vector<Case> cases = {
        {"no cursor on a later page", [](auto& r) { r.cursor.reset(); }, true},
        {"cursor on the first page", [](auto& r) { r.offset = 0; }, true},
        {"version", [](auto& r) { r.cursor->version = 3; }, true},
        {"session", [](auto& r) { r.cursor->session = "other"; }, true},
        {"permission version", [](auto& r) { r.cursor->permission_version += 1; }, true},
        {"revision", [](auto& r) { r.cursor->revision += 1; }, true},
        {"offset not a multiple of 100", [](auto& r) { r.offset = r.cursor->next_offset = 150; },
         true},
        {"offset other than next_offset", [](auto& r) { r.offset = 200; }, true},
        {"query", [](auto& r) { r.request.query = "mem"; }, true},
        {"query with other white space", [](auto& r) { r.request.query = "\u3000memo\n"; }, false},
        {"kind", [](auto& r) { r.request.kind = "file"; }, true},
        {"workspace", [](auto& r) { r.request.workspace_id = "w"; }, true},
        {"from", [](auto& r) { r.modified_from = 0; }, true},
        {"to", [](auto& r) { r.modified_to = 1e13; }, true},
        {"path", [](auto& r) { r.path_prefix = "/lib"; }, true},
        {"sort, position of another sort",
         [](auto& r) {
             // Request and cursor criteria both move to "relevance", so they agree. What remains
             // wrong is the position, which is still the one for names.
             r.sort = "relevance";
             r.cursor->criteria.sort = "relevance";
         },
         true},
        {"two positions",
         [](auto& r) {
             // The name position stays in place, so the cursor now carries two.
             r.cursor->rank_position = SearchRankPosition{1, "memo", "f"};
         },
         true},
        {"no position", [](auto& r) { r.cursor->name_position.reset(); }, true},
        {"empty id", [](auto& r) { r.cursor->name_position->id = ""; }, true},
        {"name of 32,769 bytes",
         [](auto& r) { r.cursor->name_position->name = std::string(32769, 'm'); }, true},
        {"name of 32,768 bytes",
         [](auto& r) { r.cursor->name_position->name = std::string(32768, 'm'); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto changed = next;
        c.change(changed);
        const auto answer = page(changed);
        if (c.stale) {
            ASSERT_FALSE(answer);
            EXPECT_EQ(answer.error(), kStale);
        } else {
            EXPECT_TRUE(answer) << answer.error().message_en;
        }
    }

    // Positions of the other sorts.
    auto relevance = request_for("memo", "relevance");
    auto relevance_next = next_request(relevance, first_page(relevance));
    // Rank 3 is accepted and 4 is refused, so a rank from the client is checked against the known
    // range before the query uses it.
    relevance_next.cursor->rank_position->rank = 4;
    EXPECT_EQ(page(relevance_next).error(), kStale);
    relevance_next.cursor->rank_position->rank = 3;
    EXPECT_TRUE(page(relevance_next));
    auto modified = request_for("memo", "modified");
    auto modified_next = next_request(modified, first_page(modified));
    // 9e15 lies beyond the largest time that a request may contain, 8.64e15. A position with no
    // time at all is valid, because untimed documents have their own place in this sort.
    modified_next.cursor->modified_position->modified_at = 9e15;
    EXPECT_EQ(page(modified_next).error(), kStale);
    modified_next.cursor->modified_position->modified_at = std::nullopt;
    EXPECT_TRUE(page(modified_next));

    // Any committed change makes every cursor stale, even one that leaves the results alone.
    bump();
    // `next` was accepted at the start of the test and has not been altered since; only the
    // revision in the store has moved.
    EXPECT_EQ(page(next).error(), kStale);
}

// Offsets near the top of the 32-bit range are reached without billions of rows, because the
// position decides where a page starts and the offset is only checked and carried forward.
TEST_F(PageSearchTest, OffsetCeiling) {
    in_transaction([&] {
        for (int i = 0; i < 120; ++i)
            file(numbered("f", i), numbered("memo ", i));
    });
    const auto request = request_for("memo", "name");
    auto late = next_request(request, first_page(request));
    late.cursor->name_position = SearchNamePosition{"memo", "!"};  // before every result
    // Both offsets change together to keep the cursor valid. All 120 files lie after the position,
    // so the page is full and needs a successor at 4294967100 + 100 = 4294967200, which still fits
    // below 4294967296.
    late.offset = late.cursor->next_offset = 4294967100u;
    const auto last_with_cursor = page(late);
    ASSERT_TRUE(last_with_cursor);
    ASSERT_TRUE(last_with_cursor->next_cursor);
    EXPECT_EQ(last_with_cursor->next_cursor->next_offset, 4294967200u);

    // One page further the successor would be 4294967300, which does not fit in 32 bits. The
    // request is refused with its own error instead of a cursor whose offset has wrapped round.
    late.offset = late.cursor->next_offset = 4294967200u;
    const auto too_far = page(late);
    ASSERT_FALSE(too_far);
    EXPECT_EQ(too_far.error(), AppError::make("invalid_input", "搜索分页范围过大",
                                              "The requested search page is too far ahead."));
    // A last page there needs no cursor and is served.
    late.cursor->name_position = SearchNamePosition{"memo 0100", "f0100"};
    const auto last = page(late);
    ASSERT_TRUE(last);
    // Files f0101 to f0119 remain, 19 in all. They fit on one page, so no next offset has to be
    // computed.
    EXPECT_EQ(last->page.items.size(), 19u);
}

TEST_F(PageSearchTest, DateAndPathFiltersNeverListWorkspaces) {
    workspace("w", "memo board");
    file("early", "memo early", 100, "docs");
    file("edge", "memo edge", 200, "docs");
    file("late", "memo late", 300, "archive");
    web("link", "memo link", "https://memo.example/", 250);
    auto request = request_for("memo", "modified");
    // Newest first: 300, 250, 200, 100, and then the workspace, which has no time to sort by.
    EXPECT_EQ(all_pages(request), (std::vector<std::string>{"late", "link", "edge", "early", "w"}));
    // The range includes its start and excludes its end: "edge" at exactly 200 is listed and
    // "late" at exactly 300 is not. The workspace drops out because it has no modification time.
    request.modified_from = 200;
    request.modified_to = 300;
    EXPECT_EQ(all_pages(request), (std::vector<std::string>{"link", "edge"}));
    request.modified_from.reset();
    request.modified_to.reset();
    request.path_prefix = testing::stored_path({"lib", "docs"});
    EXPECT_EQ(all_pages(request), (std::vector<std::string>{"edge", "early"}));
    // The prefix is matched against the stored location, which for a web page is its address, so
    // the same filter can pick out links.
    request.path_prefix = "https://";
    EXPECT_EQ(all_pages(request), (std::vector<std::string>{"link"}));

    const auto all = first_page(request_for("memo board"));
    // Both words are needed for a match, so only the workspace remains. It has no location, time
    // or size of its own, and the item reports an empty string and zeros in their place.
    ASSERT_EQ(all.page.items.size(), 1u);
    const auto& item = all.page.items[0];
    EXPECT_EQ(item.kind, "workspace");
    EXPECT_EQ(item.status, "available");
    EXPECT_EQ(item.location, "");
    EXPECT_EQ(item.modified_at, 0);
    EXPECT_EQ(item.size, 0);
    EXPECT_EQ(item.match_field, "name");
}

// Pages in every sort lose and repeat nothing, across the step from timed to untimed documents
// and across rank classes, whether a page ends inside a segment or class or exactly at its end,
// in the full-text plan and in the walks.
TEST_F(PageSearchTest, PagingCrossesTimeAndClassBoundariesInEveryPlan) {
    // The last shape has more than 2,048 hits: the automatic plan walks.
    const std::vector<std::pair<int, int>> shapes = {
        {150, 60}, {100, 30}, {99, 2}, {0, 130}, {2000, 120}};
    // In the modified sort, {150, 60} ends page one inside the timed documents and crosses to
    // untimed ones on page two; {100, 30} ends page one exactly at the step; {99, 2} puts one
    // untimed document on page one and one on page two; {0, 130} has no timed documents at all.
    for (const auto& [timed, untimed] : shapes) {
        SCOPED_TRACE(std::to_string(timed) + " timed, " + std::to_string(untimed) + " untimed");
        sql("DELETE FROM workspace_resources");
        sql("DELETE FROM file_roots");
        sql("DELETE FROM resources");
        sql("DELETE FROM workspaces");
        // The rows were deleted directly with SQL, so the index is rebuilt to match the empty
        // tables before the next shape is loaded.
        ASSERT_TRUE(rebuild_search_index(db()));
        // The two counts are copied under their own names because a structured binding cannot be
        // captured by reference in C++17.
        in_transaction([&, timed = timed, untimed = untimed] {
            for (int i = 0; i < timed; ++i) {
                // Gives three kinds of match in turn: the name starts with the word, contains it
                // later, or does not contain it. The last kind is found only through its folder,
                // which is named "task" for those files. The times take just four values, so many
                // files tie and the name and id must settle their order.
                const std::string name = i % 3 == 0   ? numbered("task", i)
                                         : i % 3 == 1 ? numbered("my task", i)
                                                      : numbered("other", i);
                file(numbered("f", i), name, 1000.0 + i % 4, i % 3 == 2 ? "task" : "docs");
            }
            for (int i = 0; i < untimed; ++i)
                workspace(numbered("w", i), i == 0 ? "task" : numbered("task board", i));
        });
        for (const std::string sort : {"relevance", "name", "modified"}) {
            SCOPED_TRACE(sort);
            const auto request = request_for("task", sort);
            const auto expected = reference(criteria_of(request));
            // Every document is built to match. The count is checked first, so a search that lost
            // the same rows in both the reference and the pages would still be noticed.
            ASSERT_EQ(expected.size(), static_cast<size_t>(timed + untimed));
            EXPECT_EQ(all_pages(request), expected);
            for (const auto plan : {SearchPlan::full_text, SearchPlan::walk}) {
                // The automatic choice was tested above. Here each plan is forced for each shape,
                // so both must give the same order whatever the number of hits.
                EXPECT_EQ(pages_with_plan(criteria_of(request), plan), expected);
            }
        }
    }
}

}  // namespace
}  // namespace ferncrest::core
