/*
 * Opens a resource, shows it in its folder, or asks for a rescan. The first two read the id in the
 * command's task, then do the store lookup and the system call in a job, turning a refusal by the
 * system into resource_unavailable. The rescan only raises a shared flag on the runtime and places
 * a request, so it answers straight from its task.
 */
#include "app/commands/locations.h"

#include <string>

#include "app/app_state.h"
#include "app/application.h"
#include "app/background_jobs.h"
#include "app/events.h"
#include "app/runtime.h"
#include "core/catalog/open_target.h"
#include "core/records/arguments.h"
#include "core/records/codec.h"
#include "platform/opener.h"

namespace ferncrest::app::commands {
namespace {

Expected<std::string, ShellError> read_resource_id(const CommandCall& call) {
    return shell_argument(
        records::read_argument(call.args.json(), call.name, "id", &records::read_as<std::string>));
}

// Runs in three steps that depend on each other: the store yields a ticket, the system opens its
// target, and the same ticket is recorded. A refused open returns before record_open, so it is not
// recorded as opened.
core::Status open_with_system(const AppHandle& app, core::Store& store, const std::string& id) {
    FC_TRY(core::OpenTicket ticket, core::prepare_open(store, id));
    if (!app->shell().opener().open(ticket.target)) {
        return core::fail(core::AppError::make("resource_unavailable", "系统未接受打开请求",
                                               "The system did not accept the open request."));
    }
    return core::record_open(store, ticket);
}

core::Status reveal_in_folder(const AppHandle& app, core::Store& store, const std::string& id) {
    FC_TRY(core::OpenTarget target, core::find_resource_file(store, id));
    // A link is turned away before the opener is called, as it has no file to show; such an id
    // gives invalid_input and not resource_unavailable.
    if (target.is_link) {
        return core::fail(core::AppError::make("invalid_input", "网页没有本地原始位置",
                                               "A web link has no local original location."));
    }
    if (!app->shell().opener().reveal(target.target)) {
        return core::fail(core::AppError::make("resource_unavailable", "无法显示原始位置",
                                               "The original location could not be shown."));
    }
    return {};
}

}  // namespace

PreparedJob open_resource(const CommandContext& context, const CommandCall& call) {
    FC_TRY(std::string id, read_resource_id(call));
    return Job([app = context.app, store = context.state->runtime->store,
                id = std::move(id)]() -> core::Result<JsonText> {
        core::Status opened = open_with_system(app, *store, id);
        // A failed open still notifies the catalogue before its error is returned; success emits
        // kResourceOpened here instead.
        if (!opened) {
            notify_catalog_changed(app, *store);
            return core::fail(std::move(opened).error());
        }
        emit_event(app, kResourceOpened);
        return JsonText{"null"};
    });
}

boost::asio::awaitable<void> rescan(CommandContext context, CommandCall call) {
    const std::shared_ptr<Runtime>& runtime = context.state->runtime;
    // The flag is raised before the request, so whatever the request starts can already see it.
    // The null reply says that the request was placed and carries no scan result.
    runtime->roots_changed.store(true);
    request_rescan(context.app, runtime);
    call.reply.result(JsonText{"null"});
    co_return;
}

PreparedJob reveal_resource(const CommandContext& context, const CommandCall& call) {
    FC_TRY(std::string id, read_resource_id(call));
    return Job([app = context.app, store = context.state->runtime->store,
                id = std::move(id)]() -> core::Result<JsonText> {
        // The status is kept in a variable, not returned at once, so that the notification goes
        // out on failure too. For a web link the catalogue is notified first and the call then
        // gets invalid_input.
        core::Status revealed = reveal_in_folder(app, *store, id);
        notify_catalog_changed(app, *store);
        FC_TRY_VOID(std::move(revealed));
        return JsonText{"null"};
    });
}

}  // namespace ferncrest::app::commands
