// Relinking a file resource to a newly chosen original, through its dialogs. Body of the command
// table (app/router.cpp).
#pragma once

#include "app/commands/command.h"

namespace ferncrest::app::commands {

// Asks for the new original of resource `id` (dialogs in `language`): whether it was relinked;
// emits catalog-changed.
PreparedJob pick_relink(const CommandContext& context, const CommandCall& call);

}  // namespace ferncrest::app::commands
