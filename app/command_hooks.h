// What a test executable may watch of the command layer. The application leaves every hook
// empty; the end-to-end test executable fills them in.
#pragma once

#include <functional>
#include <string_view>

namespace ferncrest::app {

struct CommandHooks {
    // A call the router took, before its body runs. Main thread.
    std::function<void(std::string_view command)> routed;
};

}  // namespace ferncrest::app
