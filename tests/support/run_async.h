// Runs a coroutine to its end on a small multi-threaded Asio pool and returns its value.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <cstddef>
#include <optional>
#include <utility>

namespace ferncrest::testing {

namespace run_async_detail {
template <class T>
boost::asio::awaitable<std::optional<T>> boxed(boost::asio::awaitable<T> task) {
    co_return co_await std::move(task);
}
}  // namespace run_async_detail

template <class T>
T run_async(boost::asio::awaitable<T> task, std::size_t threads = 2) {
    boost::asio::thread_pool pool(threads);
    auto future = boost::asio::co_spawn(pool, run_async_detail::boxed(std::move(task)),
                                        boost::asio::use_future);
    std::optional<T> value = future.get();
    pool.join();
    return std::move(*value);
}

}  // namespace ferncrest::testing
