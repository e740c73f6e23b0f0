// The periodic update task: a first check shortly after start-up, then one every six hours
// counted from the end of the previous pass.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <memory>

#include "updates/update_state.h"

namespace ferncrest::updates {

// One pass: nothing at all in a build without update service or while another update operation
// holds the guard; otherwise a check without forced download, its failure recorded, with the
// permit held until then.
boost::asio::awaitable<void> update_check_pass(Updates& updates, StatusEvents& events);

// Waits the first-check time, then runs passes forever with the check interval after each. Never
// ends on its own; it ends with the runtime.
boost::asio::awaitable<void> update_check_loop(std::shared_ptr<Updates> updates,
                                               std::shared_ptr<StatusEvents> events);

// Starts update_check_loop on `executor` (the async runtime's) and lets go of it. Called once at
// start-up, after the updater state is registered, whether or not the build has an update
// service.
void start_update_check_loop(const boost::asio::any_io_executor& executor,
                             std::shared_ptr<Updates> updates,
                             std::shared_ptr<StatusEvents> events);

}  // namespace ferncrest::updates
