/*
 * Builds the running application from its handle and turns quit requests into an ordinary close of
 * the main window. Each shorter setup_app overload fills in defaults and passes on to the last,
 * which opens the store, fills an AppState, registers it and only then starts background work.
 * Both event handlers end in the same step: request_close on the main window, with report_failure
 * when the request can't be delivered.
 */
#include "app/startup.h"

#include <filesystem>
#include <memory>

#include "app/app_state.h"
#include "app/application.h"
#include "app/background_jobs.h"
#include "app/command_call.h"
#include "app/config/app_context.h"
#include "app/config/window_definition.h"
#include "app/events.h"
#include "app/folder_watch.h"
#include "app/runtime.h"
#include "app/update_events.h"
#include "core/library/open_store.h"
#include "core/store/store.h"
#include "platform/services.h"
#include "updates/installer.h"
#include "updates/periodic_task.h"
#include "updates/preferences.h"
#include "updates/update_state.h"
#include "updates/updater_settings.h"

namespace ferncrest::app {
namespace {

// Null when no installer can be made for the running executable; set-up stores that null in the
// state and carries on.
std::shared_ptr<updates::Installer> running_executable_installer() {
    auto installer = updates::ExecutableInstaller::for_running_executable();
    if (!installer) {
        return nullptr;
    }
    return std::make_shared<updates::ExecutableInstaller>(std::move(*installer));
}

}  // namespace

Expected<bool, std::string> setup_app(const AppHandle& app) {
    return setup_app(app, process_environment());
}

Expected<bool, std::string> setup_app(const AppHandle& app, const Environment& env) {
    SetupParts parts;
    parts.work = library_work();
    parts.watcher = system_watcher_factory();
    parts.installer = running_executable_installer();
    return setup_app(app, env, std::move(parts));
}

Expected<bool, std::string> setup_app(const AppHandle& app, const Environment& env,
                                      SetupParts parts) {
    const config::Configuration& configuration = app->context().configuration;
    // An early return here or at the store below leaves the handle's state unset and no background
    // work started.
    FC_TRY(std::string path, database_location(configuration.identifier, env));
    auto opened = core::open_store(path, platform::system_services());
    if (!opened) {
        return unexpected(std::move(opened).error().message);
    }
    std::shared_ptr<core::Store> store = std::move(*opened);
    const bool configured = config::updater_configured(configuration.plugins);
    // The update cache sits inside the database's directory: /data/lib gives /data/lib/updates.
    const auto cache_dir = std::filesystem::path(core::database_directory(*store)) / "updates";

    auto state = std::make_shared<AppState>();
    state->updates = updates::init_updates(cache_dir, configuration.version, configured,
                                           updates::build_updater_settings());
    state->installer = std::move(parts.installer);
    state->runtime = std::make_shared<Runtime>(store, std::move(parts.work));
    // Registered before the loop, the watcher and the rescan start, so that work reaching the
    // state through the handle finds it filled.
    app->state().set(state);

    if (parts.update_checks) {
        updates::start_update_check_loop(app->tasks().executor(), state->updates,
                                         std::make_shared<ShellStatusEvents>(app));
    }
    if (parts.watcher) {
        start_folder_watcher(app, state->runtime, std::move(parts.watcher));
    }
    request_rescan(app, state->runtime);
    return true;
}

void handle_menu_event(const AppHandle& app, std::string_view item_id) {
    if (item_id != config::kQuitMenuItem || !app->shell().has_window(config::kMainWindowLabel)) {
        return;
    }
    if (!app->shell().request_close(config::kMainWindowLabel)) {
        report_failure(app, background_task_failed());
    }
}

void handle_run_event(const AppHandle& app, RunEvent& event) {
    auto* exit = std::get_if<ExitRequested>(&event);
    if (exit == nullptr) {
        return;
    }
    // A non-zero code passes at once: code 3 exits, while code 0 or no code goes on to the window
    // check.
    if (exit->code() && *exit->code() != 0) {
        return;
    }
    // Without the main window there is nothing to ask, so the exit goes through.
    if (!app->shell().has_window(config::kMainWindowLabel)) {
        return;
    }
    // The exit stays held back even when the close request below fails; the application then keeps
    // running and the failure is reported.
    exit->prevent_exit();
    if (!app->shell().request_close(config::kMainWindowLabel)) {
        report_failure(app, background_task_failed());
    }
}

}  // namespace ferncrest::app
