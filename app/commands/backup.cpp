#include "app/commands/backup.h"

#include "app/pending_commands.h"

namespace ferncrest::app::commands {

PreparedJob backup(const CommandContext& context, const CommandCall& call) {
    return not_available_job(context, call);
}

PreparedJob restore(const CommandContext& context, const CommandCall& call) {
    return not_available_job(context, call);
}

}  // namespace ferncrest::app::commands
