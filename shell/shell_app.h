// Our desktop shell: the GTK main loop, the windows of the configuration with their web views,
// the command bridge, events to the pages, the close flow and the exit request, and what the
// application reaches of the engine through its ShellPort. It hosts one app::Application, which
// owns it.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/application.h"
#include "app/command_call.h"
#include "app/config/app_context.h"
#include "app/shell_port.h"
#include "app/window_event.h"
#include "shell/bridge.h"
#include "shell/close_flow.h"
#include "shell/event_hub.h"
#include "shell/gio_opener.h"
#include "shell/gtk_dialogs.h"
#include "shell/main_queue.h"
#include "shell/main_window.h"
#include "shell/shell_commands.h"

namespace ferncrest::shell {

struct ShellOptions {
    std::string bridge_script;  // the page side of the bridge, injected into the own pages
    bool automation = false;    // started by WebKitWebDriver: let it drive the web view
    // One more origin the page may navigate to; only the end-to-end test executable sets it.
    std::optional<std::string> test_foreign_origin;
    // Stand-ins for the native dialogs and the system's opener; only the end-to-end test
    // executable sets them.
    std::shared_ptr<platform::Dialogs> test_dialogs;
    std::shared_ptr<platform::Opener> test_opener;
};

class ShellApp : public app::ShellPort,
                 public WindowControl,
                 public WindowHost,
                 public std::enable_shared_from_this<ShellApp> {
  public:
    // Opens the display and prepares the web context for `application`, which owns the shell;
    // fails with a description when the display cannot be opened.
    static Expected<std::shared_ptr<ShellApp>, std::string> create(app::Application& application,
                                                                   ShellOptions options);
    ShellApp(const ShellApp&) = delete;
    ShellApp& operator=(const ShellApp&) = delete;
    ~ShellApp() override;

    // One instance per user: holds the application's identifier on the session bus. False when
    // another instance holds it; that instance was asked to show its window and this one should
    // end. True, holding nothing, where there is no session bus.
    bool claim_unique_instance();

    // Runs the event loop on this (the main) thread: creates the configured windows, runs the
    // set-up hook, then serves until an exit goes ahead. Returns the exit code.
    int run();

    // app::ShellPort
    Expected<bool, std::string> emit(std::string_view event, std::string payload) override;
    bool has_window(std::string_view label) override;
    bool request_close(std::string_view label) override;
    void request_exit(std::optional<int> code) override;
    platform::Dialogs& dialogs() override {
        return options_.test_dialogs ? *options_.test_dialogs : dialogs_;
    }
    platform::Opener& opener() override {
        return options_.test_opener ? *options_.test_opener : opener_;
    }
    void post(std::function<void()> task) override { queue_.post(std::move(task)); }

    // WindowControl
    bool destroy(std::string_view label) override;
    void close_listener_added(std::string_view label) override;

    // WindowHost
    void on_page_call(PageWindow& window, PageCall call, WebKitScriptMessageReply* reply,
                      JSCContext* script_context) override;
    void on_window_event(PageWindow& window, const app::WindowEvent& event) override;
    void on_close_request(PageWindow& window) override;
    void on_menu_item(PageWindow& window, std::string_view id) override;
    void on_page_reset(PageWindow& window) override;
    void on_destroyed(PageWindow& window) override;
    bool navigation_allowed(std::string_view uri) override;

  private:
    ShellApp(app::Application& application, ShellOptions options);
    const app::config::AppContext& context() const { return application_.context(); }
    void start();
    PageWindow* find(std::string_view label);
    void deliver_to(std::string_view label, std::string name, std::string payload);
    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                      gpointer self);
    static WebKitWebView* on_automation_web_view(WebKitAutomationSession*, gpointer self);
    static gboolean on_termination_signal(gpointer self);
    // Closes the window once kCloseWaitBound has passed, unless the wait ended before.
    void close_after_wait(std::string_view label, uint64_t wait);
    static void on_activate(GApplication*, gpointer self);

    app::Application& application_;
    ShellOptions options_;
    MainQueue queue_;
    GMainLoop* loop_ = nullptr;
    GtkApplication* unique_ = nullptr;  // registered on the session bus, when there is one
    WebKitWebContext* web_context_ = nullptr;
    EventHub hub_;
    ShellCommands shell_commands_;
    Bridge bridge_;
    std::map<std::string, std::unique_ptr<PageWindow>, std::less<>> windows_;
    CloseRequests close_requests_;
    int exit_code_ = 0;
    GtkDialogs dialogs_;
    GioOpener opener_;
};

}  // namespace ferncrest::shell
