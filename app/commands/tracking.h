// Document tracking of the managed locations. Bodies of the command table (app/router.cpp).
#pragma once

#include "app/commands/command.h"

namespace ferncrest::app::commands {

// Whether each location tracks its documents: DocumentTrackingStatus.
PreparedJob document_tracking(const CommandContext& context, const CommandCall& call);

// Turns tracking of `rootId` on or off (`enabled`): null; emits
// catalog-changed.
PreparedJob set_document_tracking(const CommandContext& context, const CommandCall& call);

}  // namespace ferncrest::app::commands
