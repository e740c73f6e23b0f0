/*
 * Runs update checks from one detached coroutine that alternates between sleeping and a single
 * pass. Each pass is awaited before the next sleep starts, so the loop's own passes never overlap.
 */
#include "updates/periodic_task.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "updates/async_sleep.h"
#include "updates/update_check.h"

namespace ferncrest::updates {

boost::asio::awaitable<void> update_check_pass(Updates& updates, StatusEvents& events) {
    if (!updates.configured()) {
        co_return;
    }
    // Does not wait for a busy guard: the pass is dropped, and the loop tries again after the next
    // interval.
    auto permit = updates.guard().try_acquire();
    if (!permit) {
        co_return;
    }
    auto checking = run_update_check(updates, events, false);
    auto outcome = co_await std::move(checking);
    if (!outcome) {
        mark_update_error(updates, events, outcome.error());
    }
}

// The shared pointers are taken by value so that the coroutine keeps both objects alive; the
// passes receive only references.
boost::asio::awaitable<void> update_check_loop(std::shared_ptr<Updates> updates,
                                               std::shared_ptr<StatusEvents> events) {
    co_await sleep_for(updates->settings().timings.first_check);
    while (true) {
        auto pass = update_check_pass(*updates, *events);
        co_await std::move(pass);
        co_await sleep_for(updates->settings().timings.check_interval);
    }
}

void start_update_check_loop(const boost::asio::any_io_executor& executor,
                             std::shared_ptr<Updates> updates,
                             std::shared_ptr<StatusEvents> events) {
    boost::asio::co_spawn(executor, update_check_loop(std::move(updates), std::move(events)),
                          boost::asio::detached);
}

}  // namespace ferncrest::updates
