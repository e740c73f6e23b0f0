// Start-up and exit: the set-up hook, the menu-event and the run-event handlers.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "app/app_handle.h"
#include "app/data_location.h"
#include "app/folder_watch.h"
#include "app/library_work.h"
#include "app/run_event.h"
#include "base/expected.h"

namespace ferncrest::updates {
class Installer;
}

namespace ferncrest::app {

// What set-up builds the application from; the application's own by default, tests' otherwise.
struct SetupParts {
    LibraryWork work;
    WatcherFactory watcher;  // none: no folder-watcher thread
    std::shared_ptr<updates::Installer> installer;
    bool update_checks = true;  // start the periodic update check
};

// Runs once on the main thread after the main window exists: finds and opens the library,
// registers the updater's state and the Runtime, then starts the periodic update check, the
// folder-watcher thread and the first rescan. Fails with the text the shell reports: the data
// location's reason, or the Chinese message of the store's AppError; nothing has started then.
Expected<bool, std::string> setup_app(const AppHandle& app);
Expected<bool, std::string> setup_app(const AppHandle& app, const Environment& env);
Expected<bool, std::string> setup_app(const AppHandle& app, const Environment& env,
                                      SetupParts parts);

// The menu item "ferncrest-quit" (config::kQuitMenuItem) asks the window "main" to close; when that
// request cannot be delivered, "operation-error" carries internal_error. Other items do nothing.
void handle_menu_event(const AppHandle& app, std::string_view item_id);

// An exit request without a code, or with code 0, while the window "main" exists is held back
// and becomes that window's ordinary close request; when that request cannot be delivered,
// "operation-error" carries internal_error. Every other run event passes.
void handle_run_event(const AppHandle& app, RunEvent& event);

}  // namespace ferncrest::app
