#include "app/commands/locations.h"

#include "app/pending_commands.h"

namespace ferncrest::app::commands {

PreparedJob open_resource(const CommandContext& context, const CommandCall& call) {
    return not_available_job(context, call);
}

boost::asio::awaitable<void> rescan(CommandContext context, CommandCall call) {
    return not_available_task(std::move(context), std::move(call));
}

PreparedJob reveal_resource(const CommandContext& context, const CommandCall& call) {
    return not_available_job(context, call);
}

}  // namespace ferncrest::app::commands
