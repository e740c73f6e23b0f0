#include "app/commands/search.h"

#include "app/pending_commands.h"

namespace ferncrest::app::commands {

void begin_search_session(const CommandContext& context, CommandCall& call) {
    not_available_now(context, call);
}

void cancel_search(const CommandContext& context, CommandCall& call) {
    not_available_now(context, call);
}

PreparedJob search(const CommandContext& context, const CommandCall& call) {
    return not_available_job(context, call);
}

PreparedJob search_page(const CommandContext& context, const CommandCall& call) {
    return not_available_job(context, call);
}

}  // namespace ferncrest::app::commands
