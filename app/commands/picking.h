// Adding a managed location through the folder dialog. Body of the command table
// (app/router.cpp).
#pragma once

#include "app/commands/command.h"

namespace ferncrest::app::commands {

// Asks for a folder to manage (dialog in `language`, starting at `suggestion`): the location's
// id, or null; emits catalog-changed.
PreparedJob pick_root(const CommandContext& context, const CommandCall& call);

}  // namespace ferncrest::app::commands
