/*
 * Runs quick and page searches as cancellable jobs grouped into sessions. A page gets a session id
 * from begin_search_session and sends it with each search or cancellation. Both search commands
 * claim a lane of that session for their request id and receive a token, which the job passes to
 * the search and checks again before answering. The session table in the runtime is shared by all
 * of these commands and is touched only under its lock, which is released before a search runs.
 */
#include "app/commands/search.h"

#include <chrono>

#include "app/app_state.h"
#include "app/runtime.h"
#include "app/validation_profile.h"
#include "core/records/arguments.h"
#include "core/records/codec.h"
#include "core/records/search.h"
#include "core/search/page_search.h"
#include "core/search/quick_search.h"
#include "core/store/store.h"

namespace ferncrest::app::commands {
namespace {

using Clock = std::chrono::steady_clock;

// Claims `lane` for `request_id` under the search-sessions lock.
core::Result<core::SearchToken> claim(Runtime& runtime, const std::string& session,
                                      core::SearchLane lane, uint32_t request_id) {
    // The lock ends with this function. The search later works from the token alone, so a
    // cancellation can take the lock while rows are being read.
    auto sessions = runtime.search_sessions.lock();
    if (!sessions) {
        return core::fail(background_task_failed());
    }
    return claim_search_lane(**sessions, session, lane, request_id);
}

// Rows that come back after their request was cancelled answer search_cancelled.
core::Result<JsonText> answer_unless_cancelled(const core::Result<core::SearchAnswer>& answer,
                                               const core::SearchToken& token) {
    // A failed search keeps its own error; the token is consulted only for a successful answer. A
    // cancellation that arrives after the rows were read but before this check therefore still
    // discards them.
    if (!answer) {
        return core::fail(answer.error());
    }
    if (auto live = core::check_search_cancelled(token); !live) {
        return core::fail(live.error());
    }
    return JsonText{records::serialize_search_answer(*answer)};
}

// Begins a new session under the search-sessions lock; false when the lock is poisoned.
bool begin_session(Runtime& runtime, std::string session) {
    auto sessions = runtime.search_sessions.lock();
    if (!sessions) {
        return false;
    }
    // The app:: prefix is spelled out because this namespace declares a command of the same name.
    app::begin_search_session(**sessions, std::move(session));
    return true;
}

// Keeps two outcomes apart: an unavailable lock is an error, while false is a valid answer from
// the session table.
core::Result<bool> cancel(Runtime& runtime, const std::string& session, core::SearchLane lane,
                          uint32_t request_id) {
    auto sessions = runtime.search_sessions.lock();
    if (!sessions) {
        return core::fail(background_task_failed());
    }
    return app::cancel_search(**sessions, session, lane, request_id);
}

}  // namespace

void begin_search_session(const CommandContext& context, CommandCall& call) {
    Runtime& runtime = *context.state->runtime;
    std::string session = runtime.store->platform().ids.new_uuid();
    // The answer is written before the id is moved into the session table; the other way round it
    // would serialize a moved-from string.
    JsonText answer{records::write_json(session)};
    if (!begin_session(runtime, std::move(session))) {
        call.reply.error(background_task_failed());
        return;
    }
    call.reply.result(std::move(answer));
}

// Arguments are checked one at a time and the first bad one is refused; a failure after that point
// goes out through reply.error instead.
void cancel_search(const CommandContext& context, CommandCall& call) {
    const auto& args = call.args.json();
    auto session =
        records::read_argument(args, call.name, "session", &records::read_as<std::string>);
    if (!session) {
        call.reply.refuse(std::move(session).error());
        return;
    }
    auto lane = records::read_argument(args, call.name, "lane", &records::read_search_lane);
    if (!lane) {
        call.reply.refuse(std::move(lane).error());
        return;
    }
    auto request_id =
        records::read_argument(args, call.name, "requestId", &records::read_as<uint32_t>);
    if (!request_id) {
        call.reply.refuse(std::move(request_id).error());
        return;
    }
    auto cancelled = cancel(*context.state->runtime, *session, *lane, *request_id);
    if (!cancelled) {
        call.reply.error(std::move(cancelled).error());
        return;
    }
    call.reply.result(JsonText{*cancelled ? "true" : "false"});
}

PreparedJob search(const CommandContext& context, const CommandCall& call) {
    const auto& args = call.args.json();
    FC_TRY(core::SearchRequest request,
           shell_argument(
               records::read_argument(args, call.name, "request", &records::read_search_request)));
    FC_TRY(std::string session, shell_argument(records::read_argument(
                                    args, call.name, "session", &records::read_as<std::string>)));
    // The lane is claimed while the command is handled, not inside the job, so a request holds its
    // token even while its job is still waiting to run.
    auto token =
        claim(*context.state->runtime, session, core::SearchLane::quick, request.request_id);
    // A failed claim comes back as a job that fails, unlike a bad argument, which returns before
    // any job is made.
    if (!token) {
        return failing_job(std::move(token).error());
    }
    // The clock starts when the job is created, so the logged time includes the wait before it
    // runs: 30 ms of waiting and 12 ms of searching are logged as 42 ms.
    return Job([store = context.state->runtime->store, request = std::move(request),
                token = std::move(*token), started = Clock::now()]() -> core::Result<JsonText> {
        auto answer = core::run_quick_search(*store, request, token);
        const std::chrono::duration<double, std::milli> elapsed = Clock::now() - started;
        const auto counters = core::search_token_counters(token);
        // Logging comes before the answer is judged, so failed and cancelled searches are logged
        // too.
        log_search_execution(process_environment(), request.request_id, elapsed.count(),
                             counters.progress_ticks, counters.interrupts);
        return answer_unless_cancelled(answer, token);
    });
}

PreparedJob search_page(const CommandContext& context, const CommandCall& call) {
    const auto& args = call.args.json();
    FC_TRY(core::SearchPageRequest request,
           shell_argument(records::read_argument(args, call.name, "request",
                                                 &records::read_search_page_request)));
    FC_TRY(std::string session, shell_argument(records::read_argument(
                                    args, call.name, "session", &records::read_as<std::string>)));
    // The page lane is separate from the quick lane that search claims, and the request id sits
    // one level deeper, in the search request nested in the page request.
    auto token =
        claim(*context.state->runtime, session, core::SearchLane::page, request.request.request_id);
    if (!token) {
        return failing_job(std::move(token).error());
    }
    return Job([store = context.state->runtime->store, request = std::move(request),
                token = std::move(*token)]() -> core::Result<JsonText> {
        // The search finishes before the token is checked, because the answer has to exist before
        // it can be passed as an argument.
        return answer_unless_cancelled(core::run_search_page(*store, request, token), token);
    });
}

}  // namespace ferncrest::app::commands
