#include "app/commands/mutations.h"

#include "app/pending_commands.h"

namespace ferncrest::app::commands {

PreparedJob mutate(const CommandContext& context, const CommandCall& call) {
    return not_available_job(context, call);
}

PreparedJob write_note(const CommandContext& context, const CommandCall& call) {
    return not_available_job(context, call);
}

}  // namespace ferncrest::app::commands
