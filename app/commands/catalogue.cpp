#include "app/commands/catalogue.h"

#include "app/pending_commands.h"

namespace ferncrest::app::commands {

PreparedJob notes(const CommandContext& context, const CommandCall& call) {
    return not_available_job(context, call);
}

PreparedJob overview(const CommandContext& context, const CommandCall& call) {
    return not_available_job(context, call);
}

PreparedJob resources(const CommandContext& context, const CommandCall& call) {
    return not_available_job(context, call);
}

PreparedJob timeline(const CommandContext& context, const CommandCall& call) {
    return not_available_job(context, call);
}

}  // namespace ferncrest::app::commands
