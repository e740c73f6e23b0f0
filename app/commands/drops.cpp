#include "app/commands/drops.h"

#include "app/pending_commands.h"

namespace ferncrest::app::commands {

boost::asio::awaitable<void> cancel_drop(CommandContext context, CommandCall call) {
    return not_available_task(std::move(context), std::move(call));
}

PreparedJob import_drop(const CommandContext& context, const CommandCall& call) {
    return not_available_job(context, call);
}

PreparedJob pick_files(const CommandContext& context, const CommandCall& call) {
    return not_available_job(context, call);
}

}  // namespace ferncrest::app::commands
