// What a test executable may watch of the command layer. The application leaves every hook
// empty; the end-to-end test executable fills them in.
#pragma once

#include <functional>
#include <string_view>

namespace ferncrest::app {

class AppHandle;

struct CommandHooks {
    // A call the router took, before its body runs. Main thread.
    std::function<void(std::string_view command)> routed;
    // Inside the blocking job of a command that has no body yet, before it answers. A pool
    // thread.
    std::function<void(const AppHandle& app, std::string_view command)> pending_job;
};

}  // namespace ferncrest::app
