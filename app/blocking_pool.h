// The blocking pool: threads for work that blocks (database calls, native dialogs). It grows when
// every thread is busy, so a job never waits behind a dialog, and lets idle threads go after a
// while; when the last idle thread has gone, the memory freed meanwhile is handed back to the
// system.
#pragma once

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

namespace ferncrest::app {

// One job handed to the pool. run() is called at most once; a job destroyed without running was
// dropped by the pool.
class BlockingJob {
  public:
    virtual ~BlockingJob() = default;
    virtual void run() = 0;
};

// How an idle thread of the pool waits for work. The application's waits on the steady clock;
// tests pass one they move by hand.
class IdleClock {
  public:
    virtual ~IdleClock() = default;
    // Waits on `wake` (with `lock` held) until `ready()` holds or `timeout` has passed; false
    // when the time passed first.
    virtual bool wait_for(std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
                          std::chrono::milliseconds timeout,
                          const std::function<bool()>& ready) = 0;
};

// The steady clock's waits.
std::shared_ptr<IdleClock> steady_idle_clock();

// Hands the heap's free memory back to the system (what a burst of jobs on many threads leaves
// in the allocator's per-thread arenas).
void release_free_memory();

class BlockingPool {
  public:
    struct Limits {
        size_t max_threads = 512;
        std::chrono::milliseconds idle_timeout{10'000};
    };

    BlockingPool() : BlockingPool(Limits{}) {}
    // `shrunk` runs on the thread that leaves last of the idle threads, outside the pool's lock.
    explicit BlockingPool(Limits limits, std::shared_ptr<IdleClock> clock = steady_idle_clock(),
                          std::function<void()> shrunk = release_free_memory)
        : limits_(limits), clock_(std::move(clock)), shrunk_(std::move(shrunk)) {}
    BlockingPool(const BlockingPool&) = delete;
    BlockingPool& operator=(const BlockingPool&) = delete;
    // Drops the jobs that have not started and waits for the running ones.
    ~BlockingPool();

    // Hands a job to the pool; nobody needs to wait for it. A job that throws just ends.
    void submit(std::unique_ptr<BlockingJob> job);
    void submit(std::function<void()> work);

    size_t thread_count() const;

    // Runs `work` on the pool and completes, on the awaiting task's executor, with its value, or
    // with nothing when it did not complete (it threw, or the pool dropped it). Pass a named
    // variable, not a temporary, when awaiting it (see run_job in app/command_frame.h).
    template <class Work, class Token = const boost::asio::use_awaitable_t<>&>
    auto run(Work work, Token&& token = boost::asio::use_awaitable) {
        using Value = std::invoke_result_t<Work&>;
        return boost::asio::async_initiate<Token, void(std::optional<Value>)>(
            [this](auto handler, Work job_work) {
                using Handler = decltype(handler);
                this->submit(std::make_unique<AwaitedJob<Work, Handler>>(std::move(job_work),
                                                                         std::move(handler)));
            },
            token, std::move(work));
    }

  private:
    template <class Work, class Handler>
    class AwaitedJob : public BlockingJob {
      public:
        using Value = std::invoke_result_t<Work&>;
        AwaitedJob(Work work, Handler handler)
            : work_(std::move(work)), handler_(std::move(handler)) {}
        // Posting the completion allocates; running out of memory there ends the process.
        ~AwaitedJob() override { complete(std::nullopt); }  // NOLINT(bugprone-exception-escape)
        void run() override {
            std::optional<Value> value;
            try {
                value.emplace(work_());
            } catch (...) {
                value.reset();  // did not complete
            }
            complete(std::move(value));
        }

      private:
        void complete(std::optional<Value> value) {
            if (!handler_) {
                return;
            }
            auto executor = boost::asio::get_associated_executor(*handler_);
            boost::asio::post(executor,
                              [handler = std::move(*handler_), value = std::move(value)]() mutable {
                                  std::move(handler)(std::move(value));
                              });
            handler_.reset();
        }
        Work work_;
        std::optional<Handler> handler_;
    };

    void worker_loop();

    Limits limits_;
    std::shared_ptr<IdleClock> clock_;
    std::function<void()> shrunk_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::unique_ptr<BlockingJob>> queue_;
    std::vector<std::thread> threads_;
    std::vector<std::thread::id> finished_;  // threads that left after idling, to be joined
    size_t idle_ = 0;
    bool stopping_ = false;
};

}  // namespace ferncrest::app
