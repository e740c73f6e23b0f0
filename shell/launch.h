// The whole life of the desktop process, from the command line to the exit code: builds the
// generated context on its own thread, opens the shell, makes sure this is the user's only
// instance, and runs the event loop on the main thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace ferncrest::app {
struct CommandHooks;
}

namespace ferncrest::shell {

// What a test executable adds; the application passes none.
struct TestSeams {
    std::shared_ptr<const app::CommandHooks> command_hooks;
    std::optional<std::string> foreign_origin;  // one more origin the page may navigate to
};

// Returns the process's exit code when it cannot run: 101 when the context or the shell cannot
// start, 1 when another instance holds the data folder. Otherwise ends the process itself: with
// 0 when another instance was asked to show its window, else with the event loop's exit code.
int launch(int argc, char** argv, TestSeams seams = {});

}  // namespace ferncrest::shell
