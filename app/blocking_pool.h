// The blocking pool: threads for work that blocks (database calls, native dialogs). It grows when
// every thread is busy, so a job never waits behind a dialog, and lets idle threads go after a
// while; when the last idle thread has gone, the memory freed meanwhile is handed back to the
// system.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/blocking_executor.h"

namespace ferncrest::app {

using base::BlockingJob;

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

class BlockingPool final : public base::BlockingExecutor {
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
    ~BlockingPool() override;

    // Hands a job to the pool; nobody needs to wait for it. A job that throws just ends.
    void submit(std::unique_ptr<BlockingJob> job) override;
    void submit(std::function<void()> work);

    size_t thread_count() const;

  private:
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
