#include "shell/launch.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "app/application.h"
#include "app/config/app_context.h"
#include "app/window_event.h"
#include "shell/embedded_assets.h"
#include "shell/instance_lock.h"
#include "shell/shell_app.h"

namespace ferncrest::shell {
namespace {

// WebKitWebDriver starts the application with "--automation" and the address of the inspector
// server it connects to; only then may it drive the web view.
bool started_by_web_driver(int argc, char** argv) {
    bool flag = false;
    for (int i = 1; i < argc; ++i) {
        flag = flag || std::string_view(argv[i]) == "--automation";
    }
    const char* server = std::getenv("WEBKIT_INSPECTOR_SERVER");  // NOLINT(concurrency-mt-unsafe)
    return flag && server != nullptr && *server != '\0';
}

TestSeams::WindowEventFeed feed_of(const std::shared_ptr<app::Application>& application) {
    return [weak = std::weak_ptr<app::Application>(application)](std::string_view label,
                                                                 const app::WindowEvent& event) {
        if (auto alive = weak.lock()) {
            alive->window_event(label, event);
        }
    };
}

void report_context_failure(const app::config::ContextFailure& failure) {
    if (failure.kind == app::config::ContextFailure::Kind::thread_start) {
        std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", failure.text.c_str());
    } else {
        std::fprintf(stderr, "the generated context failed during its creation: %s\n",
                     failure.text.c_str());
    }
}

}  // namespace

int launch(int argc, char** argv, TestSeams seams) {
    auto context = app::config::build_app_context_on_own_thread(embedded::assets());
    if (!context) {
        report_context_failure(context.error());
        return 101;
    }

    ShellOptions options;
    options.bridge_script = std::string(embedded::bridge_script());
    options.automation = started_by_web_driver(argc, argv);
    options.test_foreign_origin = std::move(seams.foreign_origin);
    options.test_dialogs = std::move(seams.dialogs);
    options.test_opener = std::move(seams.opener);
    std::shared_ptr<ShellApp> shell;
    auto make_shell = [&](app::Application& application)
        -> Expected<std::shared_ptr<app::ShellPort>, std::string> {
        FC_TRY(shell, ShellApp::create(application, std::move(options)));
        return std::shared_ptr<app::ShellPort>(shell);
    };
    app::Application::Options application_options;
    application_options.hooks = std::move(seams.command_hooks);
    auto application =
        app::Application::create(std::move(*context), make_shell, std::move(application_options));
    if (!application) {
        std::fprintf(stderr, "FernCrest startup failed: %s\n", application.error().c_str());
        return 101;
    }
    if (seams.window_event_feed) {
        seams.window_event_feed(feed_of(*application));
    }
    if (!shell->claim_unique_instance()) {
        std::fflush(nullptr);
        std::_Exit(0);  // the running instance shows its window
    }
    // Without a session bus, the data folder's lock keeps a second instance out. A folder that
    // cannot be locked is left to set-up, which reports an unusable folder.
    std::optional<InstanceLock> lock;
    if (auto folder = (*application)->data_folder()) {
        auto taken = InstanceLock::acquire(*folder);
        if (!taken && taken.error() == InstanceLock::Failure::held) {
            std::fputs(already_running_text(*folder).c_str(), stderr);
            return 1;
        }
        if (taken) {
            lock.emplace(std::move(*taken));
        }
    }
    int code = shell->run();
    // Threads, tasks and jobs end with the process; nothing is stopped one by one.
    std::fflush(nullptr);
    std::_Exit(code);
}

}  // namespace ferncrest::shell
