#include "app/commands/web_titles.h"

#include "app/pending_commands.h"

namespace ferncrest::app::commands {

boost::asio::awaitable<void> fetch_web_metadata(CommandContext context, CommandCall call) {
    return not_available_task(std::move(context), std::move(call));
}

}  // namespace ferncrest::app::commands
