/*
 * Drives the desktop side of one application from a GLib main loop. A page's message enters
 * through on_page_call, goes to the bridge, which has the shell commands and the application to
 * call, and returns as JSON text posted to the main queue. Events to pages take the same queue, so
 * a window is looked up when the delivery runs, not when it is requested. Closing starts in
 * request_close, which may ask the page first, and ends in on_destroyed, which requests the exit
 * once no window is left. create must come first, as it initialises GTK and makes the loop that
 * run needs.
 */
#include "shell/shell_app.h"

#include <glib-unix.h>

#include <csignal>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "app/config/configuration.h"
#include "base/json_write.h"
#include "core/records/app_error.h"
#include "shell/app_origin.h"
#include "shell/asset_scheme.h"
#include "shell/close_flow.h"

namespace ferncrest::shell {
namespace {

// The page side of the bridge resolves {"ok": result} and rejects {"err": error}.
std::string envelope(const app::Answer& answer) {
    // A JsonText is already JSON and goes in verbatim: the text null gives {"ok":null}.
    if (const auto* result = std::get_if<app::JsonText>(&answer)) {
        return "{\"ok\":" + result->text + "}";
    }
    if (const auto* error = std::get_if<core::AppError>(&answer)) {
        return "{\"err\":" + records::write_app_error_json(*error) + "}";
    }
    // The remaining alternative is plain text, so it is escaped and quoted as a JSON string before
    // it becomes the err value.
    std::string out = "{\"err\":";
    base::json::append_string(out, std::get<app::ShellError>(answer).text);
    return out + "}";
}

// Holds a script message reply, with the script context its message came in, until it is
// answered (or dropped unanswered). The answer is made in that same context.
class PendingReply {
  public:
    // Takes over the caller's two references without adding its own; the caller must not drop them
    // as well.
    PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(reply), context_(context) {}
    // A copy would release the same two references a second time.
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;
    ~PendingReply() {
        webkit_script_message_reply_unref(reply_);
        g_object_unref(context_);
    }
    void answer(const std::string& text) {
        JSCValue* value = jsc_value_new_string(context_, text.c_str());
        webkit_script_message_reply_return_value(reply_, value);
        g_object_unref(value);
    }

  private:
    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
};

// The icon of every window the shell opens (and of its dialogs) that sets none of its own.
void use_as_default_icon(const app::config::WindowIcon& icon) {
    // g_bytes_new copies the pixels, and the pixbuf keeps its own reference to that copy, so both
    // local references can be dropped here. The rows are packed RGBA at four bytes a pixel: an
    // icon 32 wide has a row stride of 128.
    GBytes* pixels = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* image =
        gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                  static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
    g_bytes_unref(pixels);
    gtk_window_set_default_icon(image);
    g_object_unref(image);
}

}  // namespace

// The shell commands get this shell as their WindowControl. The dialogs get a lookup instead of a
// window pointer, so a label whose window has gone yields a null parent rather than a stale one.
ShellApp::ShellApp(app::Application& application, ShellOptions options)
    : application_(application),
      options_(std::move(options)),
      shell_commands_(hub_, *this),
      bridge_(application.context().access_control, shell_commands_,
              [this](app::CommandCall& call) { return application_.call(call); }),
      dialogs_(queue_, [this](std::string_view label) -> GtkWindow* {
          PageWindow* window = find(label);
          return window != nullptr ? window->gtk_window() : nullptr;
      }) {}

Expected<std::shared_ptr<ShellApp>, std::string> ShellApp::create(app::Application& application,
                                                                  ShellOptions options) {
    // Unlike gtk_init, this returns false instead of ending the process, which lets the caller
    // report the failure.
    if (!gtk_init_check(nullptr, nullptr)) {
        return unexpected(std::string("cannot open the display"));
    }
    // The constructor is private, so make_shared cannot reach it. A shared_ptr has to own the
    // object, because close_after_wait relies on weak_from_this.
    std::shared_ptr<ShellApp> shell(new ShellApp(application, std::move(options)));
    shell->loop_ = g_main_loop_new(nullptr, FALSE);
    // An ephemeral manager keeps the website data in memory, so cookies and storage do not outlast
    // the process.
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
    shell->web_context_ = WEBKIT_WEB_CONTEXT(
        g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data, nullptr));
    g_object_unref(data);
    register_asset_scheme(shell->web_context_, shell->context());
    // The handler receives a bare pointer to the shell; the destructor disconnects it before that
    // pointer goes stale.
    if (shell->options_.automation) {
        webkit_web_context_set_automation_allowed(shell->web_context_, TRUE);
        g_signal_connect(shell->web_context_, "automation-started",
                         G_CALLBACK(&ShellApp::on_automation_started), shell.get());
    }
    return shell;
}

ShellApp::~ShellApp() {
    // The windows refer to this shell as their host and were set up with web_context_, so they go
    // before the context is released.
    windows_.clear();
    if (unique_ != nullptr) {
        // Disconnecting comes before the unref, since another holder could keep the object alive
        // and still emit to this shell.
        g_signal_handlers_disconnect_by_data(unique_, this);
        g_object_unref(unique_);
    }
    if (web_context_ != nullptr) {
        g_signal_handlers_disconnect_by_data(web_context_, this);
        g_object_unref(web_context_);
    }
    if (loop_ != nullptr) {
        g_main_loop_unref(loop_);
    }
}

bool ShellApp::claim_unique_instance() {
    const std::string& identifier = context().configuration.identifier;
    // An identifier GApplication does not accept, such as one without a dot, cannot be claimed on
    // the bus; the application then runs without the uniqueness check.
    if (!g_application_id_is_valid(identifier.c_str())) {
        return true;
    }
    unique_ = gtk_application_new(identifier.c_str(), G_APPLICATION_DEFAULT_FLAGS);
    GError* error = nullptr;
    if (!g_application_register(G_APPLICATION(unique_), nullptr, &error)) {
        g_error_free(error);  // the bus refused the name: run on, not unique
        return true;
    }
    if (g_application_get_is_remote(G_APPLICATION(unique_))) {
        g_application_activate(G_APPLICATION(unique_));  // the running instance shows itself
        // Activating a remote instance only queues a message. The caller is expected to end soon
        // after the false below, so the message is flushed out first.
        if (GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(unique_))) {
            g_dbus_connection_flush_sync(bus, nullptr, nullptr);
        }
        return false;
    }
    g_signal_connect(unique_, "activate", G_CALLBACK(&ShellApp::on_activate), this);
    return true;
}

void ShellApp::on_activate(GApplication*, gpointer self) {
    auto* shell = static_cast<ShellApp*>(self);
    // An activation that arrives before start has made the main window, or after that window
    // closed, does nothing.
    if (PageWindow* window = shell->find(app::config::kMainWindowLabel)) {
        window->present();
    }
}

int ShellApp::run() {
    // Posted instead of called directly: start may quit the loop when set-up fails, and
    // g_main_loop_quit has no effect on a loop that is not running yet.
    queue_.post([this] { start(); });
    guint interrupt = g_unix_signal_add(SIGINT, &ShellApp::on_termination_signal, this);
    guint terminate = g_unix_signal_add(SIGTERM, &ShellApp::on_termination_signal, this);
    g_main_loop_run(loop_);
    g_source_remove(interrupt);
    g_source_remove(terminate);
    return exit_code_;
}

void ShellApp::start() {
    if (context().default_window_icon) {
        use_as_default_icon(*context().default_window_icon);
    }
    WebViewSetup setup{web_context_, options_.bridge_script, options_.automation};
    for (const auto& definition : context().configuration.windows) {
        if (!definition.create) {
            continue;
        }
        auto window = std::make_unique<PageWindow>(*this, definition, setup);
        PageWindow* shown = window.get();
        // The window is registered before it is shown, so a callback during show already finds it
        // by its label.
        windows_.emplace(definition.label, std::move(window));
        shown->show();
    }
    // The hook runs once the configured windows exist, so it can reach them by label. If it fails,
    // the Ready event is not sent and run returns 1.
    auto done = application_.setup();
    if (!done) {
        std::fprintf(stderr, "Failed to setup app: error encountered during setup hook: %s\n",
                     done.error().c_str());
        std::fflush(stderr);
        exit_code_ = 1;
        g_main_loop_quit(loop_);
        return;
    }
    app::RunEvent ready = app::Ready{};
    application_.run_event(ready);
}

void ShellApp::request_exit(std::optional<int> code) {
    // The application receives the event by reference and may mark it prevented, so the same
    // object is read back afterwards. When prevented, the loop runs on and exit_code_ stays as it
    // was; otherwise a missing code counts as 0.
    app::RunEvent event = app::ExitRequested(code);
    application_.run_event(event);
    if (std::get<app::ExitRequested>(event).prevented()) {
        return;
    }
    exit_code_ = code.value_or(0);
    g_main_loop_quit(loop_);
}

// GLib calls this from the main loop, not from inside the signal handler, so application code may
// run here. Keeping the source lets a second signal ask again after a prevented exit, and leaves
// run a live source to remove.
gboolean ShellApp::on_termination_signal(gpointer self) {
    static_cast<ShellApp*>(self)->request_exit(std::nullopt);
    return G_SOURCE_CONTINUE;
}

PageWindow* ShellApp::find(std::string_view label) {
    auto found = windows_.find(label);
    return found != windows_.end() ? found->second.get() : nullptr;
}

Expected<bool, std::string> ShellApp::emit(std::string_view event, std::string payload) {
    // A bad name is refused at once, while true only means that the delivery was queued. The task
    // walks windows_ when it runs, so a window closed in between gets nothing.
    if (!is_valid_event_name(event)) {
        return unexpected("invalid event name: " + std::string(event));
    }
    queue_.post([this, name = std::string(event), payload = std::move(payload)] {
        for (auto& [label, window] : windows_) {
            window->deliver_event(name, payload);
        }
    });
    return true;
}

void ShellApp::deliver_to(std::string_view label, std::string name, std::string payload) {
    // The label is copied because the caller's view may end before the task runs. If the window
    // has gone by then, the event is dropped.
    queue_.post(
        [this, label = std::string(label), name = std::move(name), payload = std::move(payload)] {
            if (PageWindow* window = find(label)) {
                window->deliver_event(name, payload);
            }
        });
}

bool ShellApp::has_window(std::string_view label) {
    return find(label) != nullptr;
}

// True means the window was found, not that it has closed. The page is asked only when
// decide_close says so, from whether it listens for the event and whether it still responds;
// otherwise the window is destroyed at once.
bool ShellApp::request_close(std::string_view label) {
    PageWindow* window = find(label);
    if (window == nullptr) {
        return false;
    }
    if (decide_close(hub_.has_listener(label, kCloseRequestedEvent), window->page_responsive()) ==
        CloseAction::ask_page) {
        deliver_to(label, std::string(kCloseRequestedEvent), "null");
        close_requests_.asked(label);
        return true;
    }
    window->destroy();
    return true;
}

bool ShellApp::destroy(std::string_view label) {
    PageWindow* window = find(label);
    if (window == nullptr) {
        return false;
    }
    window->destroy();
    return true;
}

void ShellApp::on_page_call(PageWindow&, PageCall call, WebKitScriptMessageReply* reply,
                            JSCContext* script_context) {
    // The reply is shared because the callback and the queued task both hold it. If no answer ever
    // comes, dropping the last holder still releases the references.
    auto pending = std::make_shared<PendingReply>(reply, script_context);
    app::Reply answer([this, pending](const app::Answer& outcome) {
        // The JSON text is built where the answer is given; the WebKit objects are used only when
        // the queued task runs.
        queue_.post([pending, text = envelope(outcome)] { pending->answer(text); });
    });
    bridge_.receive(call, std::move(answer));
}

void ShellApp::on_window_event(PageWindow& window, const app::WindowEvent& event) {
    application_.window_event(window.label(), event);
}

void ShellApp::close_listener_added(std::string_view label) {
    // A close request that is still open, for instance because the page was replaced after being
    // asked, is sent again to the new listener.
    if (close_requests_.page_listens(label)) {
        deliver_to(label, std::string(kCloseRequestedEvent), "null");
    }
}

// The timer holds a weak pointer, so it neither keeps the shell alive nor touches it once it is
// gone. The wait number is checked again on expiry, so an earlier timer does not close the window
// during a later wait. GLib calls free_wait when the source goes, whether or not it fired, so the
// Wait is freed once.
void ShellApp::close_after_wait(std::string_view label, uint64_t wait) {
    struct Wait {
        std::weak_ptr<ShellApp> shell;
        std::string label;
        uint64_t wait;
    };
    auto over = [](gpointer data) -> gboolean {
        const auto* ended = static_cast<const Wait*>(data);
        auto shell = ended->shell.lock();
        if (shell && shell->close_requests_.wait_over(ended->label, ended->wait)) {
            shell->destroy(ended->label);
        }
        return G_SOURCE_REMOVE;
    };
    auto free_wait = [](gpointer data) { delete static_cast<Wait*>(data); };
    g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(kCloseWaitBound.count()), over,
                       new Wait{weak_from_this(), std::string(label), wait}, free_wait);
}

void ShellApp::on_close_request(PageWindow& window) {
    request_close(window.label());
}

void ShellApp::on_menu_item(PageWindow&, std::string_view id) {
    application_.menu_event(id);
}

void ShellApp::on_page_reset(PageWindow& window) {
    // The listeners belonged to the old document. Until the new one registers its own,
    // request_close finds no close listener for this window. If page_gone hands back a wait, the
    // timer bounds how long the new page may take.
    hub_.forget_window(window.label());
    if (auto wait = close_requests_.page_gone(window.label())) {
        close_after_wait(window.label(), *wait);
    }
}

void ShellApp::on_destroyed(PageWindow& window) {
    // Listeners and close requests are kept by label, so both are cleared before a later window
    // could use the same one.
    hub_.forget_window(window.label());
    close_requests_.window_gone(window.label());
    auto found = windows_.find(window.label());
    if (found == windows_.end()) {
        return;
    }
    // The window is gone from the screen; its object goes once this signal has returned.
    std::shared_ptr<PageWindow> retired(std::move(found->second));
    windows_.erase(found);
    queue_.post([retired] {});
    // The application can still prevent this exit; the loop then goes on without a window.
    if (windows_.empty()) {
        request_exit(std::nullopt);
    }
}

bool ShellApp::navigation_allowed(std::string_view uri) {
    if (is_app_uri(uri)) {
        return true;
    }
    if (options_.test_foreign_origin && !options_.test_foreign_origin->empty()) {
        // The closing slash makes the whole origin match: an origin ending in port 80 does not
        // also admit port 8080.
        const std::string prefix = *options_.test_foreign_origin + "/";
        return uri.substr(0, prefix.size()) == prefix;
    }
    return false;
}

void ShellApp::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                     gpointer self) {
    const auto& package = static_cast<ShellApp*>(self)->context().package_info;
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, package.name.c_str());
    webkit_application_info_set_version(info, static_cast<guint64>(package.version.major),
                                        static_cast<guint64>(package.version.minor),
                                        static_cast<guint64>(package.version.patch));
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(&ShellApp::on_automation_web_view),
                     self);
}

// Automation drives the main window's existing view instead of a new one; without that window it
// gets null.
WebKitWebView* ShellApp::on_automation_web_view(WebKitAutomationSession*, gpointer self) {
    auto* shell = static_cast<ShellApp*>(self);
    PageWindow* window = shell->find(app::config::kMainWindowLabel);
    return window != nullptr ? window->web_view() : nullptr;
}

}  // namespace ferncrest::shell
