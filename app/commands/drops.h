// Importing files: the drop import and the file picker. Bodies of the command table
// (app/router.cpp).
#pragma once

#include "app/commands/command.h"

namespace ferncrest::app::commands {

// Lets go of the pending drop `token`: whether it was pending. Runs no job.
boost::asio::awaitable<void> cancel_drop(CommandContext context, CommandCall call);

// Imports the pending drop `token` into `workspaceId` (dialogs in `language`,
// `authorize`): ImportResult; emits catalog-changed.
PreparedJob import_drop(const CommandContext& context, const CommandCall& call);

// Asks for files to import into `workspaceId` (dialog in `language`):
// ImportResult, or null; emits catalog-changed.
PreparedJob pick_files(const CommandContext& context, const CommandCall& call);

}  // namespace ferncrest::app::commands
