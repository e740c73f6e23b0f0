// The whole life of the desktop process, from the command line to the exit code: builds the
// generated context on its own thread, opens the shell, makes sure this is the user's only
// instance, and runs the event loop on the main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/window_event.h"

namespace ferncrest::app {
struct CommandHooks;
}
namespace ferncrest::platform {
class Dialogs;
class Opener;
}  // namespace ferncrest::platform

namespace ferncrest::shell {

// What a test executable adds; the application passes none.
struct TestSeams {
    std::shared_ptr<const app::CommandHooks> command_hooks;
    std::optional<std::string> foreign_origin;   // one more origin the page may navigate to
    std::shared_ptr<platform::Dialogs> dialogs;  // in place of the native dialogs
    std::shared_ptr<platform::Opener> opener;    // in place of the system's opener
    // Given, before the event loop starts, what hands a window event to the application the way
    // the shell hands over a native file drag; to be called on the main thread.
    using WindowEventFeed = std::function<void(std::string_view label, const app::WindowEvent&)>;
    std::function<void(WindowEventFeed)> window_event_feed;
};

// Returns the process's exit code when it cannot run: 101 when the context or the shell cannot
// start, 1 when another instance holds the data folder. Otherwise ends the process itself: with
// 0 when another instance was asked to show its window, else with the event loop's exit code.
int launch(int argc, char** argv, TestSeams seams = {});

}  // namespace ferncrest::shell
