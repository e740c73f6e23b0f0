#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <set>
#include <stdexcept>
#include <thread>

#include "app/async_runtime.h"
#include "app/blocking_pool.h"
#include "tests/support/patience.h"

namespace ferncrest::app {
namespace {

// An idle clock the test moves by hand: idle threads wait until work comes or the test has moved
// the clock past their timeout.
class ManualIdleClock : public IdleClock {
  public:
    using Time = std::chrono::milliseconds;

    bool wait_for(std::condition_variable& wake, std::unique_lock<std::mutex>& lock, Time timeout,
                  const std::function<bool()>& ready) override {
        const Time deadline = now_.load() + timeout;
        enter(wake, *lock.mutex(), deadline);
        wake.wait(lock, [&] { return ready() || now_.load() >= deadline; });
        leave(deadline);
        return ready();
    }

    // Waits until `count` threads are idle.
    void wait_for_idle(size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return deadlines_.size() >= count; });
    }

    // Moves the clock on, wakes the idle threads, and waits until every thread whose timeout
    // passed has stopped waiting.
    void advance(Time step) {
        const Time now = now_.load() + step;
        now_ = now;
        std::set<std::pair<std::condition_variable*, std::mutex*>> waiters;
        {
            std::lock_guard lock(mutex_);
            waiters = waiters_;
        }
        for (auto [wake, pool_mutex] : waiters) {
            { std::lock_guard pool_lock(*pool_mutex); }  // no waiter is between test and wait
            wake->notify_all();
        }
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return deadlines_.empty() || *deadlines_.begin() > now; });
    }

  private:
    void enter(std::condition_variable& wake, std::mutex& pool_mutex, Time deadline) {
        std::lock_guard lock(mutex_);
        deadlines_.insert(deadline);
        waiters_.emplace(&wake, &pool_mutex);
        changed_.notify_all();
    }
    void leave(Time deadline) {
        std::lock_guard lock(mutex_);
        deadlines_.erase(deadlines_.find(deadline));
        changed_.notify_all();
    }

    std::atomic<Time> now_{Time(0)};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::multiset<Time> deadlines_;  // of the threads waiting now
    std::set<std::pair<std::condition_variable*, std::mutex*>> waiters_;
};

// Awaits a job in a task on the runtime and hands its outcome back to the test thread.
template <class Work>
auto await_on_runtime(AsyncRuntime& runtime, BlockingPool& pool, Work work) {
    using Value = std::invoke_result_t<Work&>;
    std::promise<std::optional<Value>> promise;
    auto future = promise.get_future();
    runtime.spawn([](BlockingPool& p, Work w,
                     std::promise<std::optional<Value>> out) -> boost::asio::awaitable<void> {
        out.set_value(co_await p.run(std::move(w)));
    }(pool, std::move(work), std::move(promise)));
    return future;
}

TEST(BlockingPool, AJobThatThrowsDidNotComplete) {
    AsyncRuntime runtime(2);
    BlockingPool pool;
    auto ok = await_on_runtime(runtime, pool, [] { return 41 + 1; });
    auto thrown =
        await_on_runtime(runtime, pool, []() -> int { throw std::runtime_error("job failed"); });
    ASSERT_EQ(ok.wait_for(testing::kPatience), std::future_status::ready);
    ASSERT_EQ(thrown.wait_for(testing::kPatience), std::future_status::ready);
    EXPECT_EQ(ok.get(), std::optional<int>(42));
    EXPECT_EQ(thrown.get(), std::nullopt);
}

TEST(BlockingPool, AJobDroppedByThePoolDidNotComplete) {
    AsyncRuntime runtime(2);
    std::latch started(1);
    std::latch release(1);
    auto pool = std::make_unique<BlockingPool>(BlockingPool::Limits{1, std::chrono::hours(1)});
    auto blocker = await_on_runtime(runtime, *pool, [&] {
        started.count_down();
        release.wait();
        return 1;
    });
    started.wait();  // the pool's one thread is busy: the next job waits in the queue
    auto dropped = await_on_runtime(runtime, *pool, [] { return 2; });
    // The pool is destroyed while its thread is still busy; the job is released only once the
    // queued job was dropped, so that job can never start.
    std::thread destroyer([&] { pool.reset(); });
    EXPECT_EQ(dropped.get(), std::nullopt);
    release.count_down();
    destroyer.join();
    EXPECT_EQ(blocker.get(), std::optional<int>(1));  // a running job is waited for
}

TEST(BlockingPool, GrowsWhileJobsBlockAndLetsIdleThreadsGo) {
    auto clock = std::make_shared<ManualIdleClock>();
    std::atomic<int> shrunk{0};
    std::promise<void> shrunk_once;
    BlockingPool pool(BlockingPool::Limits{64, std::chrono::milliseconds(100)}, clock, [&] {
        if (++shrunk == 1) {
            shrunk_once.set_value();
        }
    });
    std::latch all_started(8);
    std::latch release(1);
    std::atomic<int> done{0};
    for (int i = 0; i < 8; ++i) {
        pool.submit([&] {
            all_started.count_down();
            release.wait();  // each job holds its thread, as an open dialog does
            ++done;
        });
    }
    all_started.wait();  // only possible when every job has a thread of its own
    EXPECT_EQ(pool.thread_count(), 8u);
    release.count_down();
    clock->wait_for_idle(8);
    EXPECT_EQ(done, 8);
    clock->advance(std::chrono::milliseconds(99));  // not yet
    clock->wait_for_idle(8);
    EXPECT_EQ(pool.thread_count(), 8u);
    clock->advance(std::chrono::milliseconds(1));
    EXPECT_EQ(pool.thread_count(), 0u);
    shrunk_once.get_future().wait();  // run by the last of the eight, once
    EXPECT_EQ(shrunk, 1);
    std::promise<int> again;
    pool.submit([&] { again.set_value(5); });  // a new thread is made on demand
    EXPECT_EQ(again.get_future().get(), 5);
}

}  // namespace
}  // namespace ferncrest::app
