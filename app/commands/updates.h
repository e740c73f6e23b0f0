// The self-update commands. Bodies of the command table (app/router.cpp).
#pragma once

#include "app/commands/command.h"

namespace ferncrest::app::commands {

// Checks for an update and downloads it when `download`: UpdateStatus; emits
// update-status. Awaits the network on the async runtime; runs no job.
boost::asio::awaitable<void> check_update(CommandContext context, CommandCall call);

// Installs the downloaded update of `resume` (UpdateResume): null; emits
// update-status. The installation itself is one job on the blocking pool.
boost::asio::awaitable<void> install_update(CommandContext context, CommandCall call);

// Turns automatic updates on or off (`enabled`): UpdateStatus; emits
// update-status.
void set_update_automatic(const CommandContext& context, CommandCall& call);

// Takes the resume record an update left: UpdateResume, or null.
void take_update_resume(const CommandContext& context, CommandCall& call);

// The updater's state: UpdateStatus.
void update_status(const CommandContext& context, CommandCall& call);

}  // namespace ferncrest::app::commands
