#include "app/startup.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>

#include "app/command_call.h"
#include "app/config/app_context.h"
#include "app/config/window_definition.h"
#include "core/store/store.h"
#include "core/store/store_open.h"
#include "platform/services.h"

namespace ferncrest::app {
namespace {

// Where the library lives: $XDG_DATA_HOME (default ~/.local/share) / the identifier.
// Seam: the data location with its validation profile replaces this.
Expected<std::string, std::string> database_location(const config::AppContext& context) {
    std::filesystem::path base;
    if (const char* data_home = std::getenv("XDG_DATA_HOME"); data_home && *data_home) {
        base = data_home;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        base = std::filesystem::path(home) / ".local" / "share";
    } else {
        return unexpected(std::string("the application data folder could not be resolved"));
    }
    std::filesystem::path folder = base / context.configuration.identifier;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        return unexpected(error.message());
    }
    return (folder / kDatabaseFileName).string();
}

}  // namespace

Expected<bool, std::string> setup_app(const AppHandle& app) {
    auto path = database_location(app->context());
    if (!path) {
        return unexpected(std::move(path).error());
    }
    auto store = core::open_store(*path, platform::system_services());
    if (!store) {
        return unexpected(std::move(store).error().message);
    }
    app->state().manage(std::move(*store));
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
