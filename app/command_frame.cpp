/*
 * Drives one blocking-job command inside its own coroutine; context and call are held by value, so
 * both last through the body call and the wait on the pool.
 */
#include "app/command_frame.h"

namespace ferncrest::app {

boost::asio::awaitable<void> run_job_command(JobBody body, CommandContext context,
                                             CommandCall call) {
    PreparedJob prepared = body(context, call);
    if (!prepared) {
        call.reply.refuse(std::move(prepared.error().text));
        co_return;
    }
    Job work = std::move(*prepared);
    auto outcome = co_await run_job(context.app, std::move(work));
    answer(call.reply, std::move(outcome));
}

}  // namespace ferncrest::app
