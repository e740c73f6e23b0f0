#include "app/commands/tracking.h"

#include "app/pending_commands.h"

namespace ferncrest::app::commands {

PreparedJob document_tracking(const CommandContext& context, const CommandCall& call) {
    return not_available_job(context, call);
}

PreparedJob set_document_tracking(const CommandContext& context, const CommandCall& call) {
    return not_available_job(context, call);
}

}  // namespace ferncrest::app::commands
