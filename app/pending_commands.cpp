/*
 * Gives the same not_available failure through each of the three ways a command can run: an
 * immediate reply, a job, and a coroutine. The coroutine reuses the job when a test hook is set
 * and otherwise replies directly.
 */
#include "app/pending_commands.h"

#include "app/command_frame.h"
#include "app/command_hooks.h"

namespace ferncrest::app {

core::AppError command_not_available() {
    return core::AppError::make("not_available", "该功能尚未提供",
                                "This command is not available yet.");
}

void not_available_now(const CommandContext& /*context*/, CommandCall& call) {
    call.reply.error(command_not_available());
}

PreparedJob not_available_job(const CommandContext& context, const CommandCall& call) {
    // Captures copies, because the job may run after the caller's context and call are gone.
    return Job(
        [app = context.app, hooks = context.hooks, name = call.name]() -> core::Result<JsonText> {
            if (hooks && hooks->pending_job) {
                hooks->pending_job(app, name);
            }
            return core::fail(command_not_available());
        });
}

// Taken by value so that the coroutine's frame keeps both alive across the co_await.
boost::asio::awaitable<void> not_available_task(CommandContext context, CommandCall call) {
    if (!context.hooks || !context.hooks->pending_job) {
        call.reply.error(command_not_available());
        co_return;
    }
    // Dereferenced unchecked below: not_available_job returns a job in every case.
    auto job = not_available_job(context, call);
    Job work = std::move(*job);
    auto outcome = co_await run_job(context.app, std::move(work));
    answer(call.reply, std::move(outcome));
}

}  // namespace ferncrest::app
