#include "app/blocking_pool.h"

#include <malloc.h>

#include <algorithm>

namespace ferncrest::app {
namespace {

class FunctionJob : public BlockingJob {
  public:
    explicit FunctionJob(std::function<void()> work) : work_(std::move(work)) {}
    void run() override {
        try {
            work_();
        } catch (...) {
            // Fire-and-forget work reports its own failures; an escaping exception only ends it.
        }
    }

  private:
    std::function<void()> work_;
};

class SteadyIdleClock : public IdleClock {
  public:
    bool wait_for(std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
                  std::chrono::milliseconds timeout, const std::function<bool()>& ready) override {
        return wake.wait_for(lock, timeout, ready);
    }
};

}  // namespace

std::shared_ptr<IdleClock> steady_idle_clock() {
    return std::make_shared<SteadyIdleClock>();
}

void release_free_memory() {
    malloc_trim(0);
}

BlockingPool::~BlockingPool() {
    std::deque<std::unique_ptr<BlockingJob>> dropped;
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        dropped.swap(queue_);
        threads.swap(threads_);
    }
    wake_.notify_all();
    dropped.clear();  // each dropped job reports that it did not complete
    for (std::thread& thread : threads) {
        thread.join();
    }
}

void BlockingPool::submit(std::function<void()> work) {
    submit(std::make_unique<FunctionJob>(std::move(work)));
}

void BlockingPool::submit(std::unique_ptr<BlockingJob> job) {
    std::unique_lock lock(mutex_);
    if (stopping_) {
        lock.unlock();
        job.reset();  // dropped
        return;
    }
    // Threads that left after idling are joined here, outside of their own loop.
    for (std::thread::id id : std::exchange(finished_, {})) {
        auto found = std::find_if(threads_.begin(), threads_.end(),
                                  [id](const std::thread& t) { return t.get_id() == id; });
        if (found != threads_.end()) {
            found->join();
            threads_.erase(found);
        }
    }
    queue_.push_back(std::move(job));
    // Grow when the idle threads cannot take every queued job at once.
    if (idle_ < queue_.size() && threads_.size() < limits_.max_threads) {
        threads_.emplace_back([this] { worker_loop(); });
    }
    // Woken under the lock: once the job is queued it may run and its owner destroy the pool,
    // which takes this lock first.
    wake_.notify_one();
}

size_t BlockingPool::thread_count() const {
    std::lock_guard lock(mutex_);
    return threads_.size() - finished_.size();
}

void BlockingPool::worker_loop() {
    std::unique_lock lock(mutex_);
    while (true) {
        if (queue_.empty()) {
            if (stopping_) {
                return;
            }
            ++idle_;
            bool woken = clock_->wait_for(wake_, lock, limits_.idle_timeout,
                                          [this] { return stopping_ || !queue_.empty(); });
            --idle_;
            if (!woken) {
                finished_.push_back(std::this_thread::get_id());
                const bool last_idle = idle_ == 0;
                lock.unlock();  // the destructor joins this thread before `shrunk_` goes
                if (last_idle && shrunk_) {
                    shrunk_();
                }
                return;
            }
            continue;
        }
        std::unique_ptr<BlockingJob> job = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        job->run();
        job.reset();
        lock.lock();
    }
}

}  // namespace ferncrest::app
