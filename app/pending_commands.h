// Commands whose bodies are not built yet answer from here. Everything about them is kept here,
// so that removing this file and its uses is all it takes once the last body exists.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "app/commands/command.h"
#include "core/store/errors.h"

namespace ferncrest::app {

// not_available "该功能尚未提供" / "This command is not available yet.".
core::AppError command_not_available();

// The three kinds of body (app/commands/command.h), each answering command_not_available().
// The job and the task first run the test hook `pending_job` on a pool thread, when there is
// one, so that a test can watch an event from a worker thread arrive in order with the answer.
void not_available_now(const CommandContext& context, CommandCall& call);
PreparedJob not_available_job(const CommandContext& context, const CommandCall& call);
boost::asio::awaitable<void> not_available_task(CommandContext context, CommandCall call);

}  // namespace ferncrest::app
