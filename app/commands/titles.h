// Page titles. Bodies of the command table (app/router.cpp).
#pragma once

#include "app/commands/command.h"

namespace ferncrest::app::commands {

// Fetches the title of the page at `url`: WebMetadata. Awaits the network
// on the async runtime; runs no job.
boost::asio::awaitable<void> fetch_web_metadata(CommandContext context, CommandCall call);

}  // namespace ferncrest::app::commands
