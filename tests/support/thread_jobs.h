// A blocking executor for tests of code that awaits blocking work: every job runs at once on a
// thread of its own; the executor waits for them all when it goes.
#pragma once

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/blocking_executor.h"

namespace ferncrest::testing {

class ThreadJobs final : public base::BlockingExecutor {
  public:
    ThreadJobs() = default;
    ThreadJobs(const ThreadJobs&) = delete;
    ThreadJobs& operator=(const ThreadJobs&) = delete;
    ~ThreadJobs() override {
        std::lock_guard lock(mutex_);
        for (std::thread& thread : threads_) {
            thread.join();
        }
    }

    void submit(std::unique_ptr<base::BlockingJob> job) override {
        std::lock_guard lock(mutex_);
        threads_.emplace_back([job = std::move(job)] { job->run(); });
    }

  private:
    std::mutex mutex_;
    std::vector<std::thread> threads_;
};

}  // namespace ferncrest::testing
