#include "app/commands/relink.h"

#include "app/pending_commands.h"

namespace ferncrest::app::commands {

PreparedJob pick_relink(const CommandContext& context, const CommandCall& call) {
    return not_available_job(context, call);
}

}  // namespace ferncrest::app::commands
