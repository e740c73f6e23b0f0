#include <gtest/gtest.h>

#include <optional>

#include "shell/close_flow.h"

namespace ferncrest::shell {
namespace {

// A close request whose page goes away waits for the page loaded in its place; the window
// closes only when no page takes the request within the bound.
TEST(CloseRequests, ARequestOutlivesThePageItWasSentTo) {
    CloseRequests requests;
    EXPECT_FALSE(requests.page_gone("main"));  // nothing asked: a reload is only a reload
    EXPECT_FALSE(requests.page_listens("main"));

    requests.asked("main");
    EXPECT_FALSE(requests.page_listens("main"));  // the page asked answers by itself
    std::optional<uint64_t> wait = requests.page_gone("main");
    ASSERT_TRUE(wait);
    EXPECT_FALSE(requests.page_gone("main"));  // the new document's commit: the same wait
    EXPECT_FALSE(requests.page_listens("other"));
    EXPECT_TRUE(requests.page_listens("main"));       // the next page is asked once
    EXPECT_FALSE(requests.page_listens("main"));      // a second listener of it is not asked again
    EXPECT_FALSE(requests.wait_over("main", *wait));  // the wait ended when that page was asked

    // That page goes too, and none takes its place in time.
    std::optional<uint64_t> second = requests.page_gone("main");
    ASSERT_TRUE(second);
    EXPECT_NE(*second, *wait);
    EXPECT_FALSE(requests.wait_over("main", *wait));  // an earlier wait's end changes nothing
    EXPECT_TRUE(requests.wait_over("main", *second));

    // Once the window went, nothing of its request is left.
    requests.window_gone("main");
    EXPECT_FALSE(requests.wait_over("main", *second));
    EXPECT_FALSE(requests.page_gone("main"));
    EXPECT_FALSE(requests.page_listens("main"));
}

TEST(CloseRequests, AskingAgainEndsAWait) {
    CloseRequests requests;
    requests.asked("main");
    std::optional<uint64_t> wait = requests.page_gone("main");
    ASSERT_TRUE(wait);
    requests.asked("main");  // the window was asked to close again, and a page was there to ask
    EXPECT_FALSE(requests.wait_over("main", *wait));
    EXPECT_FALSE(requests.page_listens("main"));
    EXPECT_TRUE(requests.page_gone("main"));
}

}  // namespace
}  // namespace ferncrest::shell
