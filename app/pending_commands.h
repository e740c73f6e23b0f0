// Commands whose bodies are not built yet. Everything about them is kept here, so that removing
// this file and its uses is all it takes once the last body exists.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "app/app_handle.h"
#include "app/command_call.h"
#include "core/store/errors.h"

namespace ferncrest::app {

// not_available "该功能尚未提供" / "This command is not available yet.".
core::AppError command_not_available();

// A command that answers on the main thread.
void answer_not_available(const AppHandle& app, CommandCall call);
// A command that runs as a task. In a build with the end-to-end test hooks it first emits the
// event "e2e-probe" {"command": name} from a blocking-pool job, so the tests can watch an event
// from a worker thread arrive in order with the answer.
boost::asio::awaitable<void> not_available_task(AppHandle app, CommandCall call);

}  // namespace ferncrest::app
