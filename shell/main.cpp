// The entry point: builds app_context on its own thread, hands it to the shell and runs the
// event loop on the main thread.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <unistd.h>

#include "app/config/app_context.h"
#include "app/router.h"
#include "app/startup.h"
#include "app/window_event.h"
#include "shell/embedded_assets.h"
#include "shell/shell_app.h"

namespace {

using namespace ferncrest;

// WebKitWebDriver starts the application with "--automation" and the address of the inspector
// server it connects to; only then may it drive the web view.
bool started_by_web_driver(int argc, char** argv) {
    bool flag = false;
    for (int i = 1; i < argc; ++i) {
        flag = flag || std::string_view(argv[i]) == "--automation";
    }
    const char* server = std::getenv("WEBKIT_INSPECTOR_SERVER");
    return flag && server != nullptr && *server != '\0';
}

shell::ShellHandlers make_handlers() {
    shell::ShellHandlers handlers;
    // Seam: the drop protocol's window-event handler takes the window's file drags from here.
    handlers.window_event = [](const app::AppHandle&, std::string_view, const app::WindowEvent&) {};
    handlers.setup = &app::setup_app;
    handlers.router = &app::invoke_router;
    handlers.run_event = &app::handle_run_event;
    return handlers;
}

}  // namespace

int main(int argc, char** argv) {  // NOLINT(bugprone-exception-escape): ends the process
    shell::ShellHandlers handlers = make_handlers();

    auto context = app::config::build_app_context_on_own_thread(shell::embedded::assets());
    if (!context) {
        const auto& failure = context.error();
        if (failure.kind == app::config::ContextFailure::Kind::thread_start) {
            std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n",
                         failure.text.c_str());
        } else {
            std::fprintf(stderr, "the generated context failed during its creation: %s\n",
                         failure.text.c_str());
        }
        return 101;
    }

    shell::ShellOptions options;
    options.bridge_script = std::string(shell::embedded::bridge_script());
    options.automation = started_by_web_driver(argc, argv);
#ifdef FERNCREST_E2E_HOOKS
    if (const char* origin = std::getenv("FERNCREST_E2E_FOREIGN_ORIGIN")) {
        options.test_foreign_origin = origin;
    }
    std::fprintf(stderr, "e2e-pid %d\n", static_cast<int>(getpid()));
    std::fflush(stderr);
#endif
    auto app =
        shell::ShellApp::create(std::move(*context), std::move(options), std::move(handlers));
    if (!app) {
        std::fprintf(stderr, "FernCrest startup failed: %s\n", app.error().c_str());
        return 101;
    }
    int code = (*app)->run();
    // Threads, tasks and jobs end with the process; nothing is stopped one by one.
    std::fflush(nullptr);
    std::_Exit(code);
}
