/*
 * Builds the application in two steps, the object first and its shell second, and passes what the
 * shell hands over to free functions together with a new handle. The handle comes from
 * shared_from_this, so those calls need a shared_ptr that already owns the object.
 */
#include "app/application.h"

#include "app/data_location.h"
#include "app/drop_protocol.h"
#include "app/router.h"
#include "app/startup.h"

namespace ferncrest::app {

Expected<std::shared_ptr<Application>, std::string> Application::create(
    std::unique_ptr<config::AppContext> context, const ShellMaker& make_shell, Options options) {
    // Plain new, because make_shared cannot reach the private constructor.
    std::shared_ptr<Application> application(
        new Application(std::move(context), std::move(options)));
    // The maker takes a reference to the application, so the object has to exist first. Until
    // shell_ is assigned below it is null, and shell() would dereference it.
    auto shell = make_shell(*application);
    if (!shell) {
        return unexpected(std::move(shell).error());
    }
    application->shell_ = std::move(*shell);
    return application;
}

Application::Application(std::unique_ptr<config::AppContext> context, Options options)
    : context_(std::move(context)),
      hooks_(std::move(options.hooks)),
      tasks_(options.task_threads),
      pool_(BlockingPool::Limits{}, steady_idle_clock(), [shrunk = std::move(options.pool_shrunk)] {
          release_free_memory();
          if (shrunk) {
              shrunk();
          }
      }) {}

Application::~Application() = default;

Expected<bool, std::string> Application::setup() {
    return setup_app(handle());
}

bool Application::call(CommandCall& call) {
    return invoke_router(handle(), call, hooks_);
}

void Application::window_event(std::string_view window_label, const WindowEvent& event) {
    handle_window_event(handle(), window_label, event);
}

void Application::menu_event(std::string_view item_id) {
    handle_menu_event(handle(), item_id);
}

void Application::run_event(RunEvent& event) {
    handle_run_event(handle(), event);
}

Expected<std::string, std::string> Application::data_folder() const {
    return app_data_folder(context_->configuration.identifier, process_environment());
}

}  // namespace ferncrest::app
