/*
 * Connects the page's update commands to the updater held in the application state. Checking and
 * installing are coroutines that await their work, while the other three commands answer before
 * they return. The commands that can change the status build a ShellStatusEvents and hand it to
 * the updater, which reports through it, and the reply is sent once the updater's call has
 * finished.
 */
#include "app/commands/updates.h"

#include "app/app_state.h"
#include "app/application.h"
#include "app/command_frame.h"
#include "app/shell_texts.h"
#include "app/update_events.h"
#include "core/records/arguments.h"
#include "core/records/codec.h"
#include "core/records/resume.h"
#include "updates/install_update.h"
#include "updates/preferences.h"
#include "updates/resume_file.h"
#include "updates/update_check.h"
#include "updates/update_failures.h"
#include "updates/update_state.h"
#include "updates/update_status.h"

namespace ferncrest::app::commands {
namespace {

JsonText status_json(const updates::UpdateStatus& status) {
    return {updates::serialize_update_status(status)};
}

}  // namespace

boost::asio::awaitable<void> check_update(CommandContext context, CommandCall call) {
    auto download =
        records::read_argument(call.args.json(), call.name, "download", &records::read_as<bool>);
    if (!download) {
        call.reply.refuse(std::move(download).error());
        co_return;
    }
    // Lives in the coroutine frame, so it outlasts the check that is awaited below.
    ShellStatusEvents events(context.app);
    auto checking = updates::check_update(*context.state->updates, events, *download);
    updates::UpdateStatus status = co_await std::move(checking);
    call.reply.result(status_json(status));
}

boost::asio::awaitable<void> install_update(CommandContext context, CommandCall call) {
    auto resume =
        records::read_argument(call.args.json(), call.name, "resume", &records::read_update_resume);
    if (!resume) {
        call.reply.refuse(std::move(resume).error());
        co_return;
    }
    const AppState& state = *context.state;
    // Without an installer the command ends as a failed update before the updater is called, so
    // the code below can rely on having one.
    if (!state.installer) {
        call.reply.error(updates::update_failed());
        co_return;
    }
    ShellStatusEvents events(context.app);
    // Besides the updater and the events, the installation gets the application's blocking pool,
    // so its blocking work can stay off the thread that runs this coroutine. The resume record is
    // moved in and must not be used afterwards.
    auto installing = updates::install_update(*state.updates, events, context.app->blocking_pool(),
                                              state.installer, std::move(*resume));
    // An installation has no value to report: failure sends the error and success sends null.
    core::Status installed = co_await std::move(installing);
    if (!installed) {
        call.reply.error(std::move(installed).error());
        co_return;
    }
    call.reply.result(JsonText{"null"});
}

void set_update_automatic(const CommandContext& context, CommandCall& call) {
    auto enabled =
        records::read_argument(call.args.json(), call.name, "enabled", &records::read_as<bool>);
    if (!enabled) {
        call.reply.refuse(std::move(enabled).error());
        return;
    }
    ShellStatusEvents events(context.app);
    // The same serializer serves all commands that return a status, so a page sees one shape from
    // each of them.
    answer(call.reply, updates::set_update_automatic(*context.state->updates, events, *enabled),
           &status_json);
}

void take_update_resume(const CommandContext& context, CommandCall& call) {
    // The serializer receives the optional itself, so having no record is a normal answer and not
    // an error.
    answer(call.reply, updates::take_update_resume(*context.state->updates),
           [](const std::optional<core::UpdateResume>& resume) {
               return JsonText{records::serialize_update_resume(resume)};
           });
}

void update_status(const CommandContext& context, CommandCall& call) {
    call.reply.result(status_json(updates::update_status(*context.state->updates)));
}

}  // namespace ferncrest::app::commands
