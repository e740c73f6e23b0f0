// Pieces of the common frame of a command that runs as a task.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <type_traits>

#include "app/app_handle.h"
#include "app/application.h"
#include "app/blocking_pool.h"
#include "app/command_call.h"
#include "app/commands/command.h"
#include "core/store/errors.h"

namespace ferncrest::app {

// Runs `work` (returning core::Result<T>) as one job on the blocking pool and awaits it. A job
// that did not complete (it threw, or the pool dropped it) gives background_task_failed().
//
// Inside a coroutine, give the work a name before the co_await and move it in: GCC 12 mishandles
// temporaries that own memory (a lambda capturing a std::string) inside a co_await expression.
template <class Work>
auto run_job(const AppHandle& app, Work work)
    -> boost::asio::awaitable<std::invoke_result_t<Work&>> {
    auto outcome = co_await app->blocking_pool().run(std::move(work));
    if (!outcome) {
        co_return core::fail(background_task_failed());
    }
    co_return std::move(*outcome);
}

// Answers the call with the result written by `write` (value -> JsonText), or with the AppError.
template <class T, class Writer>
void answer(Reply& reply, core::Result<T> outcome, Writer write) {
    if (!outcome) {
        reply.error(std::move(outcome).error());
        return;
    }
    reply.result(write(*outcome));
}

// Answers the call with the written result, or with the AppError.
inline void answer(Reply& reply, core::Result<JsonText> outcome) {
    answer(reply, std::move(outcome), [](JsonText& text) { return std::move(text); });
}

// The task of a blocking-job command: the body reads the arguments here (a refusal answers the
// call and no job runs), its job runs on the blocking pool, and the job's outcome answers the call.
boost::asio::awaitable<void> run_job_command(JobBody body, CommandContext context,
                                             CommandCall call);

}  // namespace ferncrest::app
