// Opening, revealing and rescanning resources. Bodies of the command table (app/router.cpp).
#pragma once

#include "app/commands/command.h"

namespace ferncrest::app::commands {

// Opens resource `id` with the system: null; emits resource-opened and
// catalog-changed.
PreparedJob open_resource(const CommandContext& context, const CommandCall& call);

// Requests a rescan of every location: null. Runs no job.
boost::asio::awaitable<void> rescan(CommandContext context, CommandCall call);

// Shows resource `id` in the file manager: null; emits catalog-changed.
PreparedJob reveal_resource(const CommandContext& context, const CommandCall& call);

}  // namespace ferncrest::app::commands
