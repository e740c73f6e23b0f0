#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <tuple>

#include "core/search/page_search.h"
#include "core/search/quick_search.h"
#include "core/search/search_token.h"
#include "tests/core/search/search_fixture.h"

namespace ferncrest::core {
namespace {

const AppError kCancelled = AppError::make("search_cancelled", "搜索已取消", "Search cancelled.");

TEST(SearchToken, CancelIsSharedByCopiesAndIdempotent) {
    const SearchToken token = new_search_token();
    const SearchToken copy = token;  // NOLINT(performance-unnecessary-copy-initialization)
    EXPECT_TRUE(check_search_cancelled(copy));
    EXPECT_EQ(search_token_counters(token), (SearchTokenCounters{0, 0}));
    cancel_search_token(token);
    cancel_search_token(copy);
    const auto checked = check_search_cancelled(copy);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error(), kCancelled);
    EXPECT_EQ(search_token_counters(copy), (SearchTokenCounters{0, 0}));
    EXPECT_TRUE(check_search_cancelled(new_search_token()));
}

class SearchCancelTest : public testing::SearchFixture {
  protected:
    // Many documents whose names begin with "ABCD", none of them a resource that may be listed:
    // the trigram table counts them all as hits of "ABCD", so the search walks an index, and
    // every one of them fails the access test, so the walk reads the whole index: a long
    // statement.
    void add_long_walk_documents() {
        ASSERT_TRUE(db().exec(R"sql(
BEGIN;
WITH RECURSIVE c(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM c WHERE i+1<60000)
INSERT INTO search_documents(entity_id,kind,name,location,modified_at)
SELECT printf('d%06d',i),'web',printf('ABCD %06d',i),printf('https://x.example/%d',i),i FROM c;
INSERT INTO search_tri(rowid,text) SELECT rowid,name||char(10)||location FROM search_documents;
INSERT INTO search_short(rowid,tokens) SELECT rowid,'' FROM search_documents;
COMMIT;)sql"));
    }

    // Runs `search(token)` on a thread and cancels the token once the progress handler has
    // ticked `ticks` times; gives the result, and the tick count seen when cancelling.
    template <class Search>
    auto cancel_while_running(Search search, uint64_t ticks) {
        const SearchToken token = new_search_token();
        std::atomic<bool> done{false};
        decltype(search(token)) result = fail(database_error());
        std::thread runner([&] {
            result = search(token);
            done = true;
        });
        while (!done && search_token_counters(token).progress_ticks < ticks)
            std::this_thread::yield();
        const uint64_t at_cancel = search_token_counters(token).progress_ticks;
        cancel_search_token(token);
        runner.join();
        EXPECT_GE(at_cancel, ticks) << "the search ended before it could be cancelled";
        return std::make_tuple(std::move(result), at_cancel, search_token_counters(token));
    }
};

TEST_F(SearchCancelTest, CancelledBeforeStartTakesNoLockAndOpensNoConnection) {
    Store unusable(dir_.file("missing-folder/ferncrest.sqlite3"), "session", platform());
    unusable.locks.poison_store_lock();
    const SearchRequest request{1, "abc", std::nullopt, "all"};
    SearchPageRequest page_request;
    page_request.request = request;
    page_request.sort = "name";

    // Without cancellation the poisoned lock is reported ...
    const auto quick = run_quick_search(unusable, request, new_search_token());
    ASSERT_FALSE(quick);
    EXPECT_EQ(quick.error().code, "internal_error");
    // ... with it, neither the lock nor the database is touched.
    const SearchToken token = new_search_token();
    cancel_search_token(token);
    const auto cancelled_quick = run_quick_search(unusable, request, token);
    ASSERT_FALSE(cancelled_quick);
    EXPECT_EQ(cancelled_quick.error(), kCancelled);
    const auto cancelled_page = run_search_page(unusable, page_request, token);
    ASSERT_FALSE(cancelled_page);
    EXPECT_EQ(cancelled_page.error(), kCancelled);
    EXPECT_EQ(search_token_counters(token), (SearchTokenCounters{0, 0}));
}

// A request that cannot be searched (a query or a path filter too long, whatever its form) is
// refused without the store lock: here the lock is poisoned, so taking it would give
// internal_error. The texts are "a" and 250,000 combining marks of alternating classes, which
// NFC would reorder at a cost that grows with the square of their number: they are refused
// before they are normalised.
TEST_F(SearchCancelTest, ARequestThatCannotBeSearchedIsRefusedWithoutTheStoreLock) {
    Store unusable(dir_.file("missing-folder/ferncrest.sqlite3"), "session", platform());
    unusable.locks.poison_store_lock();
    std::string marks = "a";
    for (int i = 0; i < 125000; ++i)
        marks += "\u0301\u0316";  // classes 230 and 220
    SearchPageRequest long_query;
    long_query.request = {1, marks, std::nullopt, "all"};
    long_query.sort = "name";
    SearchPageRequest long_path = long_query;
    long_path.request.query = "report";
    long_path.path_prefix = "C:/" + marks;
    struct Case {
        std::string what;
        Result<SearchAnswer> result;
        std::string message_en;
    };
    const std::vector<Case> cases = {
        {"quick search",
         run_quick_search(unusable, {1, marks, std::nullopt, "all"}, new_search_token()),
         "The search text is too long."},
        {"page, query", run_search_page(unusable, long_query, new_search_token()),
         "Enter between 1 and 256 characters to search."},
        {"page, path filter", run_search_page(unusable, long_path, new_search_token()),
         "The path filter is invalid."},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(c.result) << c.what;
        EXPECT_EQ(c.result.error().code, "invalid_input") << c.what;
        EXPECT_EQ(c.result.error().message_en, c.message_en) << c.what;
    }
    // Cancelled meanwhile, the refusal gives way to search_cancelled.
    const SearchToken token = new_search_token();
    cancel_search_token(token);
    const auto cancelled = run_search_page(unusable, long_path, token);
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error(), kCancelled);
}

TEST_F(SearchCancelTest, CancelDuringALongStatementInterruptsItWithinAThousandSteps) {
    add_long_walk_documents();
    SearchPageRequest relevance = page_request("ABCD", "relevance");
    SearchPageRequest modified = page_request("ABCD", "modified");
    const std::vector<std::function<Result<SearchAnswer>(const SearchToken&)>> searches = {
        [&](const SearchToken& t) {
            return run_quick_search(*store_, {1, "ABCD", std::nullopt, "all"}, t);
        },
        [&](const SearchToken& t) { return run_search_page(*store_, relevance, t); },
        [&](const SearchToken& t) { return run_search_page(*store_, modified, t); },
    };
    for (size_t i = 0; i < searches.size(); ++i) {
        SCOPED_TRACE(i);
        // Uncancelled, the search runs through: many ticks, no interrupt.
        const SearchToken token = new_search_token();
        const auto answer = searches[i](token);
        ASSERT_TRUE(answer);
        EXPECT_TRUE(answer->page.items.empty());
        const auto full = search_token_counters(token);
        EXPECT_GT(full.progress_ticks, 100u);
        EXPECT_EQ(full.interrupts, 0u);

        const auto [result, at_cancel, counters] = cancel_while_running(searches[i], 20);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), kCancelled);
        EXPECT_EQ(counters.interrupts, 1u);
        EXPECT_LE(counters.progress_ticks, at_cancel + 2);
        EXPECT_LT(counters.progress_ticks, full.progress_ticks);
    }
}

// Cancelled at any moment, a search ends with its answer (cancelled after the end check) or with
// search_cancelled; the interrupted statement's failure and the closing ROLLBACK never show.
TEST_F(SearchCancelTest, CancelAtAnyMomentGivesTheAnswerOrSearchCancelled) {
    in_transaction([&] {
        for (int i = 0; i < 300; ++i)
            file("f" + std::to_string(i), "report " + std::to_string(i) + ".txt");
    });
    std::mt19937 random(5);
    int cancelled = 0;
    for (int round = 0; round < 40; ++round) {
        const SearchToken token = new_search_token();
        Result<SearchAnswer> result = fail(database_error());
        std::thread runner([&] {
            result = round % 2 == 0
                         ? run_quick_search(*store_, {1, "report", std::nullopt, "all"}, token)
                         : run_search_page(*store_, page_request("report"), token);
        });
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
        cancel_search_token(token);
        runner.join();
        if (result) {
            EXPECT_FALSE(result->page.items.empty());
        } else {
            EXPECT_EQ(result.error(), kCancelled);
            ++cancelled;
        }
        // After the command's own check an answer is dropped too.
        EXPECT_FALSE(check_search_cancelled(token));
    }
    EXPECT_GT(cancelled, 0);
}

TEST_F(SearchCancelTest, ProgressHandlerIsRemovedWhenTheSearchReturns) {
    add_long_walk_documents();
    auto connection = connect();
    const SearchToken token = new_search_token();
    {
        auto tx = Transaction::begin(connection, Transaction::Kind::Deferred);
        ASSERT_TRUE(tx);
        ASSERT_TRUE(
            quick_search(token, connection, {1, "ABCD 0000", std::nullopt, "all"}, *store_));
    }
    cancel_search_token(token);
    const auto before = search_token_counters(token);
    EXPECT_EQ(testing::query_int(connection,
                                 "SELECT count(*) FROM search_documents WHERE "
                                 "instr(name,'Z')=0"),
              60000);
    EXPECT_EQ(search_token_counters(token), before);
}

}  // namespace
}  // namespace ferncrest::core
