// The async runtime: a multi-threaded Boost.Asio pool that runs one task per command call and the
// application's other asynchronous work, with timers.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/thread_pool.hpp>
#include <cstddef>

namespace ferncrest::app {

class AsyncRuntime {
  public:
    // `threads` 0 picks the number of processors (at least two).
    explicit AsyncRuntime(size_t threads = 0);
    AsyncRuntime(const AsyncRuntime&) = delete;
    AsyncRuntime& operator=(const AsyncRuntime&) = delete;
    ~AsyncRuntime();  // stops and joins

    using executor_type = boost::asio::thread_pool::executor_type;
    executor_type executor() { return pool_.get_executor(); }

    // Starts the task and lets go of it: nobody waits for it or cancels it. A task that ends by
    // an exception just ends; what it owned (a reply among it) is released.
    void spawn(boost::asio::awaitable<void> task) {
        boost::asio::co_spawn(pool_, std::move(task), boost::asio::detached);
    }

    // Waits until every task has ended, then joins the threads.
    void join();

  private:
    boost::asio::thread_pool pool_;
};

}  // namespace ferncrest::app
