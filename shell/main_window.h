// One GTK window holding one WebKitGTK web view, made from a window definition.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

#include "app/config/window_definition.h"
#include "app/window_event.h"
#include "shell/app_menu.h"
#include "shell/bridge.h"
#include "shell/drag_drop.h"

namespace ferncrest::shell {

class PageWindow;

// What a window asks of the shell that owns it. Every call comes on the main thread.
class WindowHost {
  public:
    virtual ~WindowHost() = default;
    // A message from the window's page; `reply` and `script_context` (where the message's value
    // lives, and where the answer is made) are new references the host drops after answering.
    virtual void on_page_call(PageWindow& window, PageCall call, WebKitScriptMessageReply* reply,
                              JSCContext* script_context) = 0;
    virtual void on_window_event(PageWindow& window, const app::WindowEvent& event) = 0;
    // The user (or the system) asked the window to close.
    virtual void on_close_request(PageWindow& window) = 0;
    // An item of the application's menu was chosen in the window.
    virtual void on_menu_item(PageWindow& window, std::string_view id) = 0;
    // The page's document was replaced or its web process ended.
    virtual void on_page_reset(PageWindow& window) = 0;
    virtual void on_destroyed(PageWindow& window) = 0;
    virtual bool navigation_allowed(std::string_view uri) = 0;
};

// A page whose web process ended is loaded again, unless the process was ended on purpose or the
// page ended this many times in a row without finishing a load (it would only end again).
inline constexpr int kMaxReloadsWithoutLoad = 3;
constexpr bool reload_after_process_end(bool ended_on_purpose, int reloads_without_load) {
    return !ended_on_purpose && reloads_without_load < kMaxReloadsWithoutLoad;
}

struct WebViewSetup {
    WebKitWebContext* context = nullptr;
    std::string bridge_script;  // injected at document start into the own origin's pages
    bool controlled_by_automation = false;
};

class PageWindow {
  public:
    PageWindow(WindowHost& host, const app::config::WindowDefinition& definition,
               const WebViewSetup& setup);
    PageWindow(const PageWindow&) = delete;
    PageWindow& operator=(const PageWindow&) = delete;
    ~PageWindow();

    const std::string& label() const { return label_; }
    GtkWindow* gtk_window() const { return window_; }
    WebKitWebView* web_view() const { return view_; }
    // The address of the page shown now (empty before the first load).
    std::string page_uri() const;
    // False once the web process ended or stopped answering.
    bool page_responsive() const;

    void show();
    // Raises the window and gives it the focus.
    void present();
    // Hands the event to the page's listeners; the name and the payload (JSON text) travel as
    // the arguments of a fixed function, never as script text.
    void deliver_event(std::string_view name, std::string_view payload_json);
    // Ends the window at once (no question to the page).
    void destroy();

  private:
    static gboolean on_message(WebKitUserContentManager*, JSCValue* value,
                               WebKitScriptMessageReply* reply, gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self);
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                          gpointer self);
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);
    static gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                                   guint time, gpointer self);
    static void on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint time,
                              gpointer self);
    static gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                                 guint time, gpointer self);
    static void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                                      GtkSelectionData* data, guint info, guint time,
                                      gpointer self);
    static gboolean on_leave_settled(gpointer self);

    bool is_file_drag(GdkDragContext* context) const;
    void apply(const DragTracker::Step& step, GdkDragContext* context, guint time);

    WindowHost& host_;
    std::string label_;
    std::string start_url_;
    bool drag_drop_enabled_ = true;
    GtkWindow* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    WebKitUserContentManager* content_ = nullptr;
    bool process_ended_ = false;
    int reloads_without_load_ = 0;
    bool destroyed_ = false;
    DragTracker drag_;
    guint leave_source_ = 0;
    MenuAccelerators menu_;
};

}  // namespace ferncrest::shell
