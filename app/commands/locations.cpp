#include "app/commands/locations.h"

#include "app/app_state.h"
#include "app/background_jobs.h"
#include "app/pending_commands.h"
#include "app/runtime.h"

namespace ferncrest::app::commands {

PreparedJob open_resource(const CommandContext& context, const CommandCall& call) {
    return not_available_job(context, call);
}

boost::asio::awaitable<void> rescan(CommandContext context, CommandCall call) {
    const std::shared_ptr<Runtime>& runtime = context.state->runtime;
    runtime->roots_changed.store(true);
    request_rescan(context.app, runtime);
    call.reply.result(JsonText{"null"});
    co_return;
}

PreparedJob reveal_resource(const CommandContext& context, const CommandCall& call) {
    return not_available_job(context, call);
}

}  // namespace ferncrest::app::commands
