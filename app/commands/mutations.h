// Changes to the catalogue and the scratch notes. Bodies of the command table (app/router.cpp).
#pragma once

#include "app/commands/command.h"

namespace ferncrest::app::commands {

// Applies `request` (MutationRequest): MutationResponse; emits catalog-changed.
PreparedJob mutate(const CommandContext& context, const CommandCall& call);

// Writes `request` (NoteWrite): ScratchNote; emits notes-changed.
PreparedJob write_note(const CommandContext& context, const CommandCall& call);

}  // namespace ferncrest::app::commands
