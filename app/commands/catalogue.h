// Catalogue, timeline and notes queries. Bodies of the command table (app/router.cpp).
#pragma once

#include "app/commands/command.h"

namespace ferncrest::app::commands {

// The scratch notes: NoteList.
PreparedJob notes(const CommandContext& context, const CommandCall& call);

// The catalogue overview: CatalogOverview.
PreparedJob overview(const CommandContext& context, const CommandCall& call);

// One page of resources for `query` (ResourceQuery): ResourcePage.
PreparedJob resources(const CommandContext& context, const CommandCall& call);

// One page of the timeline for `request` (TimelineRequest): TimelinePage.
PreparedJob timeline(const CommandContext& context, const CommandCall& call);

}  // namespace ferncrest::app::commands
