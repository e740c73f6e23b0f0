// The command router: the one handler of every admitted call from the page.
#pragma once

#include <array>
#include <string_view>

#include "app/app_handle.h"
#include "app/command_call.h"

namespace ferncrest::app {

enum class Runs { main_thread, task };

struct Route {
    std::string_view name;
    Runs runs;
};

// Where each command runs, in the order of the command list.
const std::array<Route, 28>& routes();

// Called on the main thread for every call that passed the access check. Returns false, leaving
// the call unanswered, when the name is not one of the commands (compared whole, exact bytes);
// otherwise the call is answered exactly once, here or by the task started for it, and true is
// returned at once without waiting for that task.
bool invoke_router(const AppHandle& app, CommandCall& call);

}  // namespace ferncrest::app
