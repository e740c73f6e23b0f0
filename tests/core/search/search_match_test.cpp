/*
 * Checks the search query's path from raw text to a ranked list of candidates. A query is trimmed
 * and put into NFC, then turned into a full-text expression whose capped hit count decides between
 * the full-text plan and a walk through the documents in rank order. The first tests cover the
 * text and condition builders on their own. The later ones fill a fixture database around the
 * 2,048 limit, watch the statement trace to see which plan ran, and compare the results with a
 * reference list, since the choice of plan must not change the answer.
 */
#include "core/search/search_match.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/library/search_text.h"
#include "tests/core/search/search_fixture.h"

namespace ferncrest::core {
namespace {

using testing::query_int;

TEST(SearchText, QueryIsTrimmedOfUnicodeWhiteSpaceThenPutIntoNfc) {
    struct Case {
        std::string raw;
        std::string normalized;
    };
    // In the last case, the bytes ED A0 80 would encode the surrogate U+D800, which is not valid
    // UTF-8. Each of the three bytes becomes its own U+FFFD, so the text grows from two intended
    // characters to four.
    const std::vector<Case> cases = {
        {"  report \t", "report"},
        {"\u3000\u00A0\u2028报告\u205F\u0085", "报告"},
        {"a b", "a b"},                      // inner white space stays
        {"\u200Bx\u200B", "\u200Bx\u200B"},  // zero width space is not White_Space
        {"e\u0301", "\u00E9"},               // NFC
        {"\uFB01", "\uFB01"},                // no compatibility mapping
        {"Ab", "Ab"},                        // no case folding
        {" \n\r\v\f ", ""},                  // only white space
        {std::string("a\xED\xA0\x80", 4), "a\uFFFD\uFFFD\uFFFD"},  // a lone surrogate
    };
    for (const auto& c : cases) {
        EXPECT_EQ(normalize_query_text(c.raw), c.normalized) << c.raw;
    }
    // Counts code points, not bytes: these four take 1, 2, 3 and 4 bytes in UTF-8.
    EXPECT_EQ(count_characters("a\u00E9\u62A5\U0001F600"), 4u);
}

// A bounded normalisation answers as the unbounded one and then compares the length; the texts
// it refuses unseen are only those NFC cannot bring within the bound (one character of NFC for
// at most four of its input, as U+1F82 for the four below).
TEST(SearchText, BoundedNormalisationRefusesOnlyWhatCannotFit) {
    const auto repeated = [](std::string_view piece, int times) {
        std::string text;
        for (int i = 0; i < times; ++i)
            text += piece;
        return text;
    };
    const std::string four = "\u03B1\u0313\u0300\u0345";  // NFC: U+1F82
    struct Case {
        std::string raw;
        bool fits;
    };
    // At a bound of 256, an input over 4 × 256 = 1,024 characters can't fit. The last case has 1 +
    // 600 × 2 = 1,201 and is past that. The 1,024 characters of 256 groups still fit exactly, so
    // refusing by the raw length of 256 would be wrong.
    const std::vector<Case> cases = {
        {repeated("x", 256), true},
        {repeated("x", 257), false},
        {"  " + repeated("x", 256) + "\u3000", true},  // white space trimmed first
        {repeated("e\u0301", 200), true},              // 400 characters, 200 in NFC
        {repeated(four, 256), true},                   // 1,024 characters, 256 in NFC
        {repeated(four, 257), false},
        {repeated(four, 256) + "x", false},
        {"a" + repeated("\u0301\u0316", 600), false},
    };
    for (const auto& c : cases) {
        const auto bounded = normalize_query_text_within(c.raw, 256);
        EXPECT_EQ(bounded.has_value(), c.fits) << count_characters(c.raw);
        if (bounded) {
            // An accepted text has to be the full normalised query, not one cut to the bound.
            EXPECT_EQ(*bounded, normalize_query_text(c.raw));
        }
        // The expectation is computed afresh instead of using fits, because this function doesn't
        // trim. The case with white space around 256 letters has 259 characters here and is
        // refused, though the query function accepts it.
        EXPECT_EQ(to_nfc_within(c.raw, 256).has_value(), count_characters(to_nfc(c.raw)) <= 256)
            << count_characters(c.raw);
    }
}

TEST(MatchExpression, ShortQueriesAskOneTokenLongerOnesAQuotedTrigramPhrase) {
    struct Case {
        std::string query;
        std::string table;
        std::string match_text;
    };
    // A trigram index can't find fewer than three characters, so one or two go to the short table
    // in the token form that short_tokens writes. Longer queries are quoted with inner quotes
    // doubled, so a"b becomes "a""b", and NEAR, the colon and the star lose their meaning as
    // operators.
    const std::vector<Case> cases = {
        {"a", "search_short", "g1x61"},
        {"ab", "search_short", "g2x61x62"},
        {"\u00E9", "search_short", "g1xe9"},
        {"\u62A5\u544A", "search_short", "g2x62a5x544a"},
        {"\"", "search_short", "g1x22"},
        {"*-", "search_short", "g2x2ax2d"},
        {"abc", "search_tri", "\"abc\""},
        {"a\"b", "search_tri", "\"a\"\"b\""},  // six characters
        {"NEAR(a b)", "search_tri", "\"NEAR(a b)\""},
        {"text:abc*", "search_tri", "\"text:abc*\""},
    };
    for (const auto& c : cases) {
        const auto match = fts_match_expression(c.query);
        EXPECT_EQ(match.table, c.table) << c.query;
        EXPECT_EQ(match.match_text, c.match_text) << c.query;
    }
}

TEST(PrefixUpperBound, StepsOverSurrogatesAndDropsTheLastCharacter) {
    struct Case {
        std::string query;
        std::optional<std::string> bound;
    };
    // The bound is the smallest text above everything that starts with the query, found by raising
    // the last character by one. After U+D7FF comes U+E000, as surrogates can't be encoded.
    // U+10FFFF has no successor, so it is dropped and the character before it is raised: "ab" plus
    // U+10FFFF gives "ac". If nothing is left to raise, there is no bound.
    const std::vector<Case> cases = {
        {"abc", "abd"},
        {"a\uD7FF", "a\uE000"},
        {"ab\U0010FFFF", "ac"},
        {"a\U0010FFFF\U0010FFFF", "b"},
        {"\U0010FFFF", std::nullopt},
        {"\U0010FFFF\U0010FFFF", std::nullopt},
        {"\u62A5", "\u62A6"},
        {"\U0010FFFE", "\U0010FFFF"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(prefix_upper_bound(c.query), c.bound) << c.query;
    }
}

TEST(NameWalkConditions, PrefixRangeHasAnUpperBoundOnlyWhenOneExists) {
    const auto bounded = name_walk_conditions("abc");
    EXPECT_EQ(bounded.prefix_upper_bound, "abd");
    // The index is the rank class that rank_class_of returns. The conditions exclude one another,
    // so a walk that runs them in turn can't list a document twice: "abc" itself lies in the
    // prefix range but is barred from class 1 by the inequality.
    EXPECT_EQ(bounded.by_class[0], "d.name=?4");
    EXPECT_EQ(bounded.by_class[1], "(d.name>=?4 AND d.name<?5) AND d.name<>?4");
    EXPECT_EQ(bounded.by_class[2], "NOT (d.name>=?4 AND d.name<?5) AND instr(d.name,?4)>0");
    EXPECT_EQ(bounded.by_class[3], "instr(d.name,?4)=0 AND instr(d.location,?4)>0");
    const auto unbounded = name_walk_conditions("\U0010FFFF");
    EXPECT_EQ(unbounded.prefix_upper_bound, std::nullopt);
    // Without an upper bound the condition must not mention ?5, as there would be no value to bind
    // to it.
    EXPECT_EQ(unbounded.by_class[1], "(d.name>=?4) AND d.name<>?4");
}

TEST(RankClass, ExactPrefixContainsOrLocationOnly) {
    EXPECT_EQ(rank_class_of("abc", "abc"), 0);
    EXPECT_EQ(rank_class_of("abcd", "abc"), 1);
    EXPECT_EQ(rank_class_of("xabc", "abc"), 2);
    // Class 3 means only that the name lacks the query, with case counting as a difference. The
    // function never sees the location, so it can't tell whether that matches.
    EXPECT_EQ(rank_class_of("ABC", "abc"), 3);
    EXPECT_EQ(rank_class_of("abd", "abc"), 3);
}

TEST(MatchField, NameThenLocationByKind) {
    auto item = [](std::string kind, std::string name, std::string location) {
        ResourceItem i;
        i.kind = std::move(kind);
        i.name = std::move(name);
        i.location = std::move(location);
        return i;
    };
    struct Case {
        ResourceItem item;
        std::string query;
        std::optional<std::string> field;
    };
    // The name is tried first: the file "plan" also holds the query in its path and still reports
    // "name". Otherwise the kind decides between "url" and "path". The decomposed name matches a
    // composed query, so the name is normalised before the comparison.
    const std::vector<Case> cases = {
        {item("workspace", "Plans", ""), "Plan", "name"},
        {item("workspace", "Plans", ""), "plan", std::nullopt},
        {item("web", "Example", "https://plan.example/"), "plan", "url"},
        {item("file", "Report", "/lib/plan/Report"), "plan", "path"},
        {item("file", "plan", "/lib/plan"), "plan", "name"},
        {item("file", "Caf" + std::string("e\u0301"), "/x"), "Caf\u00E9", "name"},
        {item("file", "a", "/b"), "zz", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(match_field_of(c.item, c.query), c.field) << c.item.name;
    }
}

class PlanChoiceTest : public testing::SearchFixture {};

// Exactly 2,048 full-text hits use the full-text plan, 2,049 the walk; both give the same list.
// Files that hold the query but lie outside every location count as hits but are never listed.
TEST_F(PlanChoiceTest, ThresholdBetween2048And2049Hits) {
    // 2,047 files outside the locations and one inside make 2,048 hits, the last count that keeps
    // the full-text plan.
    in_transaction([&] {
        for (int i = 0; i < 2047; ++i)
            unreachable_file("f" + std::to_string(i), "xyz-" + std::to_string(i) + ".txt");
        file("match", "xyz.txt");
    });
    auto connection = connect();
    const auto match = fts_match_expression("xyz");
    EXPECT_EQ(count_fts_matches(connection, match.table, match.match_text).value(), 2048u);
    const SearchRequest request{1, "xyz", std::nullopt, "all"};
    testing::StatementTrace trace(connection);
    auto candidates = find_search_candidates(connection, "xyz", request);
    ASSERT_TRUE(candidates);
    EXPECT_EQ(testing::ids_of(*candidates), std::vector<std::string>{"match"});
    // The walk names its index in the SQL text, so the absence of INDEXED BY shows that the
    // full-text plan ran.
    EXPECT_FALSE(trace.any_contains("INDEXED BY"));

    unreachable_file("one_more", "xyz-last.txt");
    EXPECT_EQ(count_fts_matches(connection, match.table, match.match_text).value(), 2049u);
    // Drops the statements of the first search, so the next check sees only the second.
    trace.clear();
    candidates = find_search_candidates(connection, "xyz", request);
    ASSERT_TRUE(candidates);
    EXPECT_EQ(testing::ids_of(*candidates), std::vector<std::string>{"match"});
    EXPECT_TRUE(trace.any_contains("INDEXED BY search_documents_name_location"));

    // The capped count never goes past 2,049, and the count statement has one parameter only.
    unreachable_file("another", "xyz-another.txt");
    EXPECT_EQ(count_fts_matches(connection, match.table, match.match_text).value(), 2049u);
    // By now 2,050 names match. The OR stands outside the quotes and works as an operator here,
    // and the cap holds for such an expression as well.
    EXPECT_EQ(count_fts_matches(connection, "search_tri", "\"xyz\" OR \"abc\"").value(), 2049u);
}

// A walk reads its "name contains" class from the names' trigrams while at most 2,048 names may
// hold the query, and from the name index beyond; either way it lists what the reference lists.
// Every file's location holds "lib", so the full-text plan is never chosen here.
TEST_F(PlanChoiceTest, NameContainsClassReadsTheNamesTrigramsUpTo2048Names) {
    // None of the 2,100 numbered names holds "lib", though their locations do. Only the two files
    // added after them count towards the limit on names.
    in_transaction([&] {
        for (int i = 0; i < 2100; ++i)
            file("f" + std::to_string(i), "n" + std::to_string(i) + ".txt");
        file("inside", "x-lib-y.txt");
        file("exact", "lib");
    });
    auto connection = connect();
    const SearchRequest request{1, "lib", std::nullopt, "all"};
    SearchCriteria criteria;
    criteria.query = "lib";
    criteria.kind = "all";
    criteria.sort = "relevance";
    const auto expect_reference = [&](bool by_names) {
        // A new trace for each call keeps statements of an earlier search out of the check on the
        // last line.
        testing::StatementTrace trace(connection);
        const auto found = find_search_candidates(connection, "lib", request);
        ASSERT_TRUE(found);
        auto expected = reference(criteria);
        EXPECT_EQ(pages_with_plan(criteria, SearchPlan::walk), expected);
        // The paged walk is compared with the whole reference first; the quick search returns only
        // the leading candidates, so the list is cut to that length afterwards.
        expected.resize(kQuickSearchCandidates);
        EXPECT_EQ(testing::ids_of(*found), expected);
        EXPECT_EQ(trace.any_contains("JOIN search_names"), by_names);
    };
    {
        SCOPED_TRACE("two names hold the query");
        expect_reference(true);
    }
    // 2,047 more names join the two from before, one past the limit of 2,048.
    in_transaction([&] {
        for (int i = 0; i < 2047; ++i)
            file("l" + std::to_string(i), "zz-lib-" + std::to_string(i));
    });
    {
        SCOPED_TRACE("2,049 names hold the query");
        expect_reference(false);
    }
}

TEST_F(PlanChoiceTest, PrefixClassBoundsAtTheEndsOfTheCodeSpace) {
    // The names sit on both sides of the range ends. For "a" plus U+D7FF the upper bound equals
    // the name of "above", and for "ab" plus U+10FFFF it equals that of "next", so an inclusive
    // upper end would wrongly let them in.
    file("below", "a\uD7FF");
    file("inside", "a\uD7FFz");
    file("above", "a\uE000");
    file("top", "ab\U0010FFFF");
    file("top_longer", "ab\U0010FFFFx");
    file("next", "ac");
    auto connection = connect();
    // Passing the plan overrides the choice by hit count, which on so few files would not reach
    // the walk.
    for (const auto plan : {SearchPlan::full_text, SearchPlan::walk}) {
        // The third query begins no name but lies inside two of them, which exercises the "name
        // contains" class.
        for (const std::string query : {"a\uD7FF", "ab\U0010FFFF", "b\U0010FFFF"}) {
            SCOPED_TRACE(query);
            const auto found =
                find_search_candidates(connection, query, {1, query, std::nullopt, "all"}, plan);
            ASSERT_TRUE(found);
            SearchCriteria criteria;
            criteria.query = query;
            criteria.kind = "all";
            criteria.sort = "relevance";
            EXPECT_EQ(testing::ids_of(*found), reference(criteria));
        }
    }
    const auto found = quick("a\uD7FF");
    // The exact name comes before the one that merely starts with the query.
    EXPECT_EQ(testing::ids_of(found.page.items), (std::vector<std::string>{"below", "inside"}));
}

}  // namespace
}  // namespace ferncrest::core
