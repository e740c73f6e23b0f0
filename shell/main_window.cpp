/*
 * Joins one GTK top-level window to one WebKit view and turns their signals into calls on the
 * WindowHost. Page messages leave through on_message with a reply handle, and events enter the
 * page through deliver_event. File drags from other applications are kept from the web view and go
 * through the DragTracker, whose steps become window events. Signal handlers hold a raw PageWindow
 * pointer, so the destructor disconnects them before it lets the widgets go. destroyed_ and
 * process_ended_ record that the window or the web process is gone.
 */
#include "shell/main_window.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "app/config/configuration.h"
#include "shell/app_origin.h"

namespace ferncrest::shell {
namespace {

namespace config = app::config;

// Page scripts post to window.webkit.messageHandlers under this name. The detail of the signal
// connected in the constructor must be the same text.
constexpr const char* kMessageHandler = "ferncrest";

// The page-side entry that hands an event to the page's listeners; `name` and `payload` are the
// arguments of the call, never part of the script text.
constexpr const char* kDeliverEvent =
    "const bridge = window.__FERNCREST_INTERNALS__;"
    "if (bridge) { bridge.deliver(name, payload); }";

// The smallest usable monitor work area when none can be read (no display, no monitor).
constexpr config::Size kFallbackWorkArea{1280 + 48, 840 + 48};

// Tries the primary monitor, then monitor 0, since a display may name no primary (common under
// Wayland), then the fallback of 1328 by 888.
config::Size work_area_of_primary_monitor() {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) {
        return kFallbackWorkArea;
    }
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) {
        monitor = gdk_display_get_monitor(display, 0);
    }
    if (monitor == nullptr) {
        return kFallbackWorkArea;
    }
    GdkRectangle area{};
    // The area is in application pixels, the unit gtk_window_set_default_size takes too, so no
    // scale factor is applied.
    gdk_monitor_get_workarea(monitor, &area);
    return {static_cast<double>(area.width), static_cast<double>(area.height)};
}

// The length of a string value in UTF-16 code units, read without converting the string.
size_t string_units(JSCValue* string) {
    // A character outside the Basic Multilingual Plane, such as an emoji, counts as 2 here, though
    // it takes 4 bytes once converted to UTF-8.
    JSCValue* length = jsc_value_object_get_property(string, "length");
    double units = jsc_value_is_number(length) ? jsc_value_to_double(length) : 0;
    g_object_unref(length);
    return units > 0 ? static_cast<size_t>(units) : 0;
}

// Rounds to the nearest integer, halves away from zero: 799.6 gives 800, where a plain cast would
// give 799.
int rounded(double value) {
    return static_cast<int>(std::lround(value));
}

// The bridge script goes in at document start, so the page's own scripts find it already there.
// The allow list and the top-frame setting keep it out of other origins and of embedded frames.
// The caller owns the returned reference.
WebKitUserContentManager* make_content_manager(const std::string& bridge_script) {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    const std::string own_pages = std::string(config::kAppOrigin) + "/*";
    const gchar* allow_list[] = {own_pages.c_str(), nullptr};
    WebKitUserScript* script =
        webkit_user_script_new(bridge_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    return content;
}

// Developer tools stay off unless the definition turns them on. The caller owns the returned
// reference and drops it once the view holds its own.
WebKitSettings* make_settings(const config::WindowDefinition& definition) {
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_javascript(settings, !definition.javascript_disabled);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, definition.devtools.value_or(false));
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
    if (definition.user_agent) {
        webkit_settings_set_user_agent(settings, definition.user_agent->c_str());
    }
    return settings;
}

}  // namespace

// Loading the start page comes last, after the handlers are connected, so no message, policy
// decision or load signal can be missed. The window stays hidden until show().
PageWindow::PageWindow(WindowHost& host, const config::WindowDefinition& definition,
                       const WebViewSetup& setup)
    : host_(host),
      label_(definition.label),
      start_url_(app_url(definition.url)),
      drag_drop_enabled_(definition.drag_drop_enabled),
      menu_([this](std::string_view id) { host_.on_menu_item(*this, id); }) {
    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    // GTK keeps its own reference to a top-level window and drops it on destroy. This second one
    // keeps window_ valid until the destructor, even after the user's desktop has closed the
    // window.
    g_object_ref_sink(window_);
    gtk_window_set_title(window_, definition.title.c_str());
    menu_.attach(window_);

    config::Size size = config::fit_initial_size(definition, work_area_of_primary_monitor());
    gtk_window_set_default_size(window_, rounded(size.width), rounded(size.height));
    GdkGeometry limits{};
    int hints = 0;
    // One given bound is enough to set the hint; the other becomes 0. A min_width of 400 alone
    // gives a minimum of 400 by 0.
    if (definition.min_width || definition.min_height) {
        limits.min_width = rounded(definition.min_width.value_or(0));
        limits.min_height = rounded(definition.min_height.value_or(0));
        hints |= GDK_HINT_MIN_SIZE;
    }
    // Here the bound not given becomes G_MAXINT, which leaves that direction unlimited; 0 would
    // allow no size at all.
    if (definition.max_width || definition.max_height) {
        limits.max_width = rounded(definition.max_width.value_or(G_MAXINT));
        limits.max_height = rounded(definition.max_height.value_or(G_MAXINT));
        hints |= GDK_HINT_MAX_SIZE;
    }
    if (hints != 0) {
        gtk_window_set_geometry_hints(window_, nullptr, &limits,
                                      static_cast<GdkWindowHints>(hints));
    }
    // Centring wins over a given position, and a position needs both x and y; with just one of
    // them the placement is left to the window manager.
    if (definition.center) {
        gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
    } else if (definition.x && definition.y) {
        gtk_window_move(window_, rounded(*definition.x), rounded(*definition.y));
    }
    gtk_window_set_resizable(window_, definition.resizable);
    gtk_window_set_decorated(window_, definition.decorations);
    gtk_window_set_deletable(window_, definition.closable);
    gtk_window_set_skip_taskbar_hint(window_, definition.skip_taskbar);
    gtk_window_set_keep_above(window_, definition.always_on_top);
    gtk_window_set_keep_below(window_, definition.always_on_bottom);
    gtk_window_set_accept_focus(window_, definition.focusable);
    gtk_window_set_focus_on_map(window_, definition.focus);
    if (definition.maximized) {
        gtk_window_maximize(window_);
    }
    if (definition.fullscreen) {
        gtk_window_fullscreen(window_);
    }

    content_ = make_content_manager(setup.bridge_script);
    // Connected before the handler is registered, so that a message cannot arrive while nobody
    // listens.
    g_signal_connect(content_, "script-message-with-reply-received::ferncrest",
                     G_CALLBACK(&PageWindow::on_message), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(
        content_, kMessageHandler, nullptr);
    WebKitSettings* settings = make_settings(definition);
    // The web context and the content manager can be set only while the view is being constructed,
    // hence g_object_new with properties.
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW,                           //
                                         "web-context", setup.context,                   //
                                         "user-content-manager", content_,               //
                                         "settings", settings,                           //
                                         "is-controlled-by-automation",                  //
                                         setup.controlled_by_automation ? TRUE : FALSE,  //
                                         nullptr));
    g_object_unref(settings);
    // The new view is floating; sinking it gives this object a reference of its own beside the one
    // the container takes.
    g_object_ref_sink(view_);

    g_signal_connect(view_, "decide-policy", G_CALLBACK(&PageWindow::on_decide_policy), this);
    g_signal_connect(view_, "create", G_CALLBACK(&PageWindow::on_create), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(&PageWindow::on_load_changed), this);
    g_signal_connect(view_, "web-process-terminated",
                     G_CALLBACK(&PageWindow::on_web_process_terminated), this);
    // These handlers run ahead of the web view's built-in ones, so returning TRUE or stopping the
    // emission keeps a drag from the view.
    g_signal_connect(view_, "drag-motion", G_CALLBACK(&PageWindow::on_drag_motion), this);
    g_signal_connect(view_, "drag-leave", G_CALLBACK(&PageWindow::on_drag_leave), this);
    g_signal_connect(view_, "drag-drop", G_CALLBACK(&PageWindow::on_drag_drop), this);
    g_signal_connect(view_, "drag-data-received", G_CALLBACK(&PageWindow::on_drag_data_received),
                     this);
    g_signal_connect(window_, "delete-event", G_CALLBACK(&PageWindow::on_delete), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(&PageWindow::on_destroy), this);

    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    webkit_web_view_load_uri(view_, start_url_.c_str());
}

PageWindow::~PageWindow() {
    // The pending idle callback holds a raw pointer to this object and must not outlive it.
    if (leave_source_ != 0) {
        g_source_remove(leave_source_);
    }
    // Disconnecting comes before gtk_widget_destroy, so on_destroy does not run from here and the
    // host gets no on_destroyed call for an object already being torn down.
    g_signal_handlers_disconnect_by_data(content_, this);
    g_signal_handlers_disconnect_by_data(view_, this);
    g_signal_handlers_disconnect_by_data(window_, this);
    if (!destroyed_) {
        gtk_widget_destroy(GTK_WIDGET(window_));
    }
    g_object_unref(view_);
    g_object_unref(window_);
    g_object_unref(content_);
}

std::string PageWindow::page_uri() const {
    // The URI is NULL until something is loaded, and a std::string cannot be built from a null
    // pointer.
    const gchar* uri = webkit_web_view_get_uri(view_);
    return uri != nullptr ? uri : "";
}

bool PageWindow::page_responsive() const {
    // The flag covers the time from the end of the web process to the next committed load;
    // otherwise WebKit's own answer counts.
    return !process_ended_ && webkit_web_view_get_is_web_process_responsive(view_);
}

void PageWindow::show() {
    gtk_widget_show_all(GTK_WIDGET(window_));
    // Focus goes to the view so that key presses reach the page without a click first.
    gtk_widget_grab_focus(GTK_WIDGET(view_));
}

void PageWindow::present() {
    gtk_window_present(window_);
}

void PageWindow::deliver_event(std::string_view name, std::string_view payload_json) {
    // After a navigation to another origin the event is dropped, so its payload never reaches a
    // page that is not the application's.
    if (destroyed_ || !is_app_uri(page_uri())) {
        return;
    }
    GVariantBuilder arguments;
    g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
    // GLib needs text that ends in a null character, which a string_view does not promise, so both
    // are copied.
    const std::string name_text(name);
    const std::string payload_text(payload_json);
    g_variant_builder_add(&arguments, "{sv}", "name", g_variant_new_string(name_text.c_str()));
    g_variant_builder_add(&arguments, "{sv}", "payload",
                          g_variant_new_string(payload_text.c_str()));
    // The call takes over the floating variant. The null world name selects the page's own script
    // world, where the bridge lives, and payload arrives there as a string of JSON text. Without a
    // callback, a failure in the script goes unnoticed.
    webkit_web_view_call_async_javascript_function(view_, kDeliverEvent, -1,
                                                   g_variant_builder_end(&arguments), nullptr,
                                                   nullptr, nullptr, nullptr, nullptr);
}

void PageWindow::destroy() {
    if (!destroyed_) {
        // This emits "destroy", so on_destroy sets the flag and tells the host before the call
        // returns. The PageWindow itself lives on until its owner deletes it.
        gtk_widget_destroy(GTK_WIDGET(window_));
    }
}

gboolean PageWindow::on_message(WebKitUserContentManager*, JSCValue* value,
                                WebKitScriptMessageReply* reply, gpointer self) {
    auto* window = static_cast<PageWindow*>(self);
    // A message that is not a string keeps these defaults, 0 units and an empty text, and still
    // reaches the host, which holds the reply.
    PageCall call{window->label_, window->page_uri(), 0, [] { return std::string(); }};
    if (jsc_value_is_string(value)) {
        call.message_units = string_units(value);
        // The text is converted only when read_message is called, so the host can look at
        // message_units first. The shared reference keeps the value alive for as long as a copy of
        // the reader exists.
        std::shared_ptr<JSCValue> held(JSC_VALUE(g_object_ref(value)), &g_object_unref);
        call.read_message = [held] {
            gchar* text = jsc_value_to_string(held.get());
            std::string message = text != nullptr ? text : "";
            g_free(text);
            return message;
        };
    }
    // The references to the script context and the reply are not dropped here; they pass to
    // on_page_call, so the answer can be sent after this handler returns.
    auto* script_context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
    window->host_.on_page_call(*window, std::move(call), webkit_script_message_reply_ref(reply),
                               script_context);
    return TRUE;
}

gboolean PageWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, gpointer self) {
    auto* window = static_cast<PageWindow*>(self);
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            WebKitNavigationAction* action =
                webkit_navigation_policy_decision_get_navigation_action(
                    WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const gchar* uri =
                webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            // The host decides on each navigation; a request without a URI is refused.
            if (uri != nullptr && window->host_.navigation_allowed(uri)) {
                webkit_policy_decision_use(decision);
            } else {
                webkit_policy_decision_ignore(decision);
            }
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
            webkit_policy_decision_ignore(decision);
            return TRUE;
        // FALSE leaves other decisions, such as those on responses, to WebKit's default.
        default:
            return FALSE;
    }
}

GtkWidget* PageWindow::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    return nullptr;  // no new windows
}

void PageWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    auto* window = static_cast<PageWindow*>(self);
    // A commit means a new document has replaced the old one, in a live process, so the host is
    // told to reset what belonged to the old page.
    if (event == WEBKIT_LOAD_COMMITTED) {
        window->process_ended_ = false;
        window->host_.on_page_reset(*window);
    } else if (event == WEBKIT_LOAD_FINISHED && !window->process_ended_) {
        window->reloads_without_load_ = 0;
    }
}

void PageWindow::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                           gpointer self) {
    auto* window = static_cast<PageWindow*>(self);
    // Set before the host is told, so page_responsive() already answers false if the host asks
    // during the reset.
    window->process_ended_ = true;
    window->host_.on_page_reset(*window);
    bool on_purpose = reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API;
    if (!window->destroyed_ &&
        reload_after_process_end(on_purpose, window->reloads_without_load_)) {
        // Counts reloads since the last finished load: two ends in a row without one bring it from
        // 0 to 2. The reload goes to the start URL, not to the page last shown.
        ++window->reloads_without_load_;
        webkit_web_view_load_uri(window->view_, window->start_url_.c_str());
    }
}

gboolean PageWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
    auto* window = static_cast<PageWindow*>(self);
    window->host_.on_close_request(*window);
    return TRUE;  // the host closes the window when the page lets it go
}

void PageWindow::on_destroy(GtkWidget*, gpointer self) {
    auto* window = static_cast<PageWindow*>(self);
    // GTK may emit "destroy" more than once for a widget; the host hears of it once.
    if (window->destroyed_) {
        return;
    }
    // Set before the host call, so a destroy() made from inside it does nothing.
    window->destroyed_ = true;
    window->host_.on_destroyed(*window);
}

// The drag handlers ask this first and leave the drag to the web view when it is false, as for
// dragged text that offers no URI list.
bool PageWindow::is_file_drag(GdkDragContext* context) const {
    if (!drag_drop_enabled_ || gtk_drag_get_source_widget(context) != nullptr) {
        return false;  // drags that start inside the application stay the page's own
    }
    GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
    for (GList* target = gdk_drag_context_list_targets(context); target != nullptr;
         target = target->next) {
        if (GDK_POINTER_TO_ATOM(target->data) == uri_list) {
            return true;
        }
    }
    return false;
}

void PageWindow::apply(const DragTracker::Step& step, GdkDragContext* context, guint time) {
    // The data arrives through on_drag_data_received, which feeds it to the tracker and applies
    // the step that follows.
    if (step.request_data) {
        gtk_drag_get_data(GTK_WIDGET(view_), context,
                          gdk_atom_intern_static_string("text/uri-list"), time);
    }
    for (const app::WindowEvent& event : step.events) {
        host_.on_window_event(*this, event);
    }
}

gboolean PageWindow::on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                                    guint time, gpointer self) {
    auto* window = static_cast<PageWindow*>(self);
    if (!window->is_file_drag(context)) {
        return FALSE;
    }
    // Tells the source that a copy would be accepted; a handler that returns TRUE has to give this
    // status itself.
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    window->apply(window->drag_.motion(to_physical(x, y, gtk_widget_get_scale_factor(widget))),
                  context, time);
    return TRUE;  // the web view never sees the drag, so it cannot navigate to a dropped file
}

void PageWindow::on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer self) {
    auto* window = static_cast<PageWindow*>(self);
    if (!window->is_file_drag(context)) {
        return;
    }
    g_signal_stop_emission_by_name(widget, "drag-leave");
    window->drag_.leave();
    // GTK also emits "drag-leave" just before "drag-drop". Waiting for the idle callback lets a
    // drop reach the tracker before the leave is settled.
    if (window->leave_source_ == 0) {
        window->leave_source_ = g_idle_add(&PageWindow::on_leave_settled, window);
    }
}

gboolean PageWindow::on_leave_settled(gpointer self) {
    auto* window = static_cast<PageWindow*>(self);
    // Returning G_SOURCE_REMOVE ends the source, so its id is cleared first; the destructor would
    // otherwise remove an id no longer in use.
    window->leave_source_ = 0;
    for (const app::WindowEvent& event : window->drag_.settle_leave().events) {
        window->host_.on_window_event(*window, event);
    }
    return G_SOURCE_REMOVE;
}

gboolean PageWindow::on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                                  guint time, gpointer self) {
    auto* window = static_cast<PageWindow*>(self);
    if (!window->is_file_drag(context)) {
        return FALSE;
    }
    // The drop is claimed here, but gtk_drag_finish waits until the file list has arrived in
    // on_drag_data_received.
    window->apply(window->drag_.drop(to_physical(x, y, gtk_widget_get_scale_factor(widget))),
                  context, time);
    return TRUE;
}

void PageWindow::on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint,
                                       GtkSelectionData* data, guint, guint time, gpointer self) {
    auto* window = static_cast<PageWindow*>(self);
    if (!window->is_file_drag(context)) {
        return;
    }
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    std::vector<std::string> paths;
    const guchar* bytes = gtk_selection_data_get_data(data);
    gint length = gtk_selection_data_get_length(data);
    // A failed transfer has length -1. The tracker then still gets its answer, with an empty list.
    if (bytes != nullptr && length > 0) {
        paths = paths_from_uri_list(
            std::string_view(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length)));
    }
    DragTracker::Step step = window->drag_.received(std::move(paths));
    // Only a step that reports a drop ends the drag; data that arrives while the pointer still
    // hovers must leave it running.
    bool dropped = std::any_of(step.events.begin(), step.events.end(), [](const auto& event) {
        return std::holds_alternative<app::DragDrop>(event);
    });
    if (dropped) {
        // TRUE reports success, and FALSE tells the source not to delete its files, since this is
        // a copy. It comes before the events, so the source need not wait for the host.
        gtk_drag_finish(context, TRUE, FALSE, time);
    }
    window->apply(step, context, time);
}

}  // namespace ferncrest::shell
