// The application: it owns its context, its state, the async task runtime and the blocking pool,
// and takes what the shell hands over on the main thread (set-up, the command calls, the window,
// menu and run events). The engine it runs in is reached only through the ShellPort
// (app/shell_port.h); the shell hosts the application and knows nothing else of it.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/app_handle.h"
#include "app/app_state.h"
#include "app/async_runtime.h"
#include "app/blocking_pool.h"
#include "app/command_call.h"
#include "app/config/app_context.h"
#include "app/run_event.h"
#include "app/shell_port.h"
#include "app/window_event.h"
#include "base/expected.h"

namespace ferncrest::app {

struct CommandHooks;

class Application : public std::enable_shared_from_this<Application> {
  public:
    // Makes the engine the application runs in. It is called once the application owns its
    // context, before it has an engine: it may read the context, not reach the shell. The engine
    // may keep the reference, since the application owns the engine.
    using ShellMaker =
        std::function<Expected<std::shared_ptr<ShellPort>, std::string>(Application&)>;

    struct Options {
        std::shared_ptr<const CommandHooks> hooks;  // a test executable's; none otherwise
        size_t task_threads = 0;  // of the async runtime; 0: one per processor, at least two
        // Runs after the blocking pool's last idle thread has gone and the memory it freed was
        // handed back to the system; none by default.
        std::function<void()> pool_shrunk;
    };

    // Fails with the engine's description when the engine cannot be made. Starts nothing: the
    // shell runs set-up once its windows exist.
    static Expected<std::shared_ptr<Application>, std::string> create(
        std::unique_ptr<config::AppContext> context, const ShellMaker& make_shell, Options options);
    static Expected<std::shared_ptr<Application>, std::string> create(
        std::unique_ptr<config::AppContext> context, const ShellMaker& make_shell) {
        return create(std::move(context), make_shell, Options{});
    }
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;
    // Drops the jobs that have not started, waits for the running ones, then stops the tasks.
    // Never called from a thread of the runtime or the pool.
    ~Application();

    const config::AppContext& context() const { return *context_; }
    ShellPort& shell() const { return *shell_; }
    // The application's state, made once at set-up.
    AppStateSlot& state() { return state_; }
    // One task per command call and the application's other asynchronous work.
    AsyncRuntime& tasks() { return tasks_; }
    // Work that blocks: database calls, native dialogs.
    BlockingPool& blocking_pool() { return pool_; }

    // What the shell hands over, each on the main thread.
    // Set-up (app/startup.h), once the windows exist: the text the shell reports on failure.
    Expected<bool, std::string> setup();
    // A call that passed the access check (app/router.h): false, the call left unanswered, when
    // its name is not a command.
    bool call(CommandCall& call);
    void window_event(std::string_view window_label, const WindowEvent& event);
    void menu_event(std::string_view item_id);
    void run_event(RunEvent& event);

    // The application's data folder in the process's environment (app/data_location.h).
    Expected<std::string, std::string> data_folder() const;

  private:
    Application(std::unique_ptr<config::AppContext> context, Options options);
    AppHandle handle() { return AppHandle(shared_from_this()); }

    // Destroyed in the reverse order: the pool first, so that the jobs it drops still find the
    // runtime to complete on, and the engine after the work that reports through it.
    std::unique_ptr<const config::AppContext> context_;
    std::shared_ptr<ShellPort> shell_;
    std::shared_ptr<const CommandHooks> hooks_;
    AppStateSlot state_;
    AsyncRuntime tasks_;
    BlockingPool pool_;
};

}  // namespace ferncrest::app
