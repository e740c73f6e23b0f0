// Search sessions, cancellation and the search commands. Bodies of the command table
// (app/router.cpp).
#pragma once

#include "app/commands/command.h"

namespace ferncrest::app::commands {

// A new search session: its id as text.
void begin_search_session(const CommandContext& context, CommandCall& call);

// Cancels `requestId` on `lane` of `session`: whether it was running.
void cancel_search(const CommandContext& context, CommandCall& call);

// Runs `request` (SearchRequest) in `session`: SearchAnswer.
PreparedJob search(const CommandContext& context, const CommandCall& call);

// Runs `request` (SearchPageRequest) in `session`: SearchAnswer.
PreparedJob search_page(const CommandContext& context, const CommandCall& call);

}  // namespace ferncrest::app::commands
