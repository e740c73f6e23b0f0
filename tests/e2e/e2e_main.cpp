// The end-to-end test executable: the application with the test hooks the end-to-end tests
// watch. Never shipped.
//   - "e2e-pid <pid>" on standard error at start;
//   - "e2e-routed <name>" on standard error for every call the router takes;
//   - the page may navigate to the one origin named by FERNCREST_E2E_FOREIGN_ORIGIN.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "app/command_hooks.h"
#include "shell/launch.h"

namespace {

using namespace ferncrest;

std::shared_ptr<const app::CommandHooks> make_hooks() {
    auto hooks = std::make_shared<app::CommandHooks>();
    hooks->routed = [](std::string_view name) {
        std::fprintf(stderr, "e2e-routed %.*s\n", static_cast<int>(name.size()), name.data());
        std::fflush(stderr);
    };
    return hooks;
}

}  // namespace

int main(int argc, char** argv) {  // NOLINT(bugprone-exception-escape): ends the process
    std::fprintf(stderr, "e2e-pid %d\n", static_cast<int>(getpid()));
    std::fflush(stderr);
    shell::TestSeams seams;
    seams.command_hooks = make_hooks();
    if (const char* origin = std::getenv("FERNCREST_E2E_FOREIGN_ORIGIN")) {
        seams.foreign_origin = origin;
    }
    return shell::launch(argc, argv, std::move(seams));
}
