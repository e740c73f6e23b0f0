#include "app/startup.h"

#include <memory>

#include "app/app_state.h"
#include "app/command_call.h"
#include "app/config/app_context.h"
#include "app/config/window_definition.h"
#include "core/store/store.h"
#include "core/store/store_open.h"
#include "platform/services.h"

namespace ferncrest::app {

Expected<bool, std::string> setup_app(const AppHandle& app) {
    return setup_app(app, process_environment());
}

Expected<bool, std::string> setup_app(const AppHandle& app, const Environment& env) {
    FC_TRY(std::string path, database_location(app->context().configuration.identifier, env));
    auto store = core::open_store(path, platform::system_services());
    if (!store) {
        return unexpected(std::move(store).error().message);
    }
    app->state().set(std::make_shared<const AppState>(AppState{std::move(*store)}));
    return true;
}

void handle_run_event(const AppHandle& app, RunEvent& event) {
    auto* exit = std::get_if<ExitRequested>(&event);
    if (exit == nullptr) {
        return;
    }
    if (exit->code() && *exit->code() != 0) {
        return;
    }
    if (!app->has_window(config::kMainWindowLabel)) {
        return;
    }
    exit->prevent_exit();
    if (!app->request_close(config::kMainWindowLabel)) {
        auto ignored = app->emit("operation-error", to_json_text(background_task_failed()).text);
        (void)ignored;
    }
}

}  // namespace ferncrest::app
