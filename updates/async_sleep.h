// A pause on the async runtime's timer.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>

namespace ferncrest::updates {

// The timer lives in the coroutine frame and so survives the suspension, during which the
// executor's thread is free for other work. A cancelled wait leaves as an exception, because
// use_awaitable throws on an error code.
inline boost::asio::awaitable<void> sleep_for(std::chrono::steady_clock::duration duration) {
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
    timer.expires_after(duration);
    co_await timer.async_wait(boost::asio::use_awaitable);
}

}  // namespace ferncrest::updates
