#include "app/commands/updates.h"

#include "app/pending_commands.h"

namespace ferncrest::app::commands {

boost::asio::awaitable<void> check_update(CommandContext context, CommandCall call) {
    return not_available_task(std::move(context), std::move(call));
}

PreparedJob install_update(const CommandContext& context, const CommandCall& call) {
    return not_available_job(context, call);
}

void set_update_automatic(const CommandContext& context, CommandCall& call) {
    not_available_now(context, call);
}

void take_update_resume(const CommandContext& context, CommandCall& call) {
    not_available_now(context, call);
}

void update_status(const CommandContext& context, CommandCall& call) {
    not_available_now(context, call);
}

}  // namespace ferncrest::app::commands
