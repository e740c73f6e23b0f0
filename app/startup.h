// Start-up and exit: the set-up hook and the run-event handler.
#pragma once

#include <string>

#include "app/app_handle.h"
#include "app/data_location.h"
#include "app/run_event.h"
#include "base/expected.h"

namespace ferncrest::app {

// Runs once on the main thread after the main window exists: finds and opens the library and
// sets the application state the commands share. Fails with the text the shell reports.
Expected<bool, std::string> setup_app(const AppHandle& app);
Expected<bool, std::string> setup_app(const AppHandle& app, const Environment& env);

// An exit request without a code, or with code 0, while the window "main" exists is held back
// and becomes that window's ordinary close request; when that request cannot be delivered,
// "operation-error" carries internal_error. Every other run event passes.
void handle_run_event(const AppHandle& app, RunEvent& event);

}  // namespace ferncrest::app
