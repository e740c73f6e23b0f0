// Backup and restore of the library. Bodies of the command table (app/router.cpp).
#pragma once

#include "app/commands/command.h"

namespace ferncrest::app::commands {

// Writes a backup where the user chooses (dialogs in `language`): whether one was
// written.
PreparedJob backup(const CommandContext& context, const CommandCall& call);

// Restores a backup the user chooses (dialogs in `language`): whether it was
// restored; emits catalog-changed and data-restored.
PreparedJob restore(const CommandContext& context, const CommandCall& call);

}  // namespace ferncrest::app::commands
