/*
 * Expands compact command tables into permission manifests. Every command gets an allow and a deny
 * permission, and a flag in the table decides whether the allow one also joins its facility's
 * default set. The final map gathers the application's manifest, one for each facility, and an
 * umbrella that holds no permissions and only refers to the core facilities' default sets.
 * Identifiers use hyphens, while the commands they govern keep their underscores, so the two
 * spellings must not be interchanged.
 */
#include "app/config/permissions.h"

#include "app/config/commands.h"
#include "app/router.h"

namespace ferncrest::app::config {
namespace {

// Fills only the identifier and the allow list; the deny list stays empty and the optional fields
// stay unset, so no scope, platform or version limit is recorded.
Permission allow_permission(std::string identifier, std::string command) {
    Permission permission;
    permission.identifier = std::move(identifier);
    permission.commands_allow.push_back(std::move(command));
    return permission;
}

// Mirror of allow_permission: the command goes into the deny list and the allow list stays empty.
Permission deny_permission(std::string identifier, std::string command) {
    Permission permission;
    permission.identifier = std::move(identifier);
    permission.commands_deny.push_back(std::move(command));
    return permission;
}

// The flag beside each name decides membership of the default set, not whether the command can be
// granted: a false entry still gets both permissions and can be named individually. Turning a flag
// to true widens the grant for whatever holds that facility's default set, directly or through the
// umbrella. Names must be unique within a facility, but may repeat across facilities, as
// "set_icon" does in menu, tray and window.
std::vector<Facility> make_core_facilities() {
    return {
        {"app",
         {{"bundle_type", true},
          {"identifier", true},
          {"name", true},
          {"register_listener", true},
          {"remove_listener", true},
          {"shell_version", true},
          {"supports_multiple_windows", true},
          {"version", true},
          {"app_hide", false},
          {"app_show", false},
          {"default_window_icon", false},
          {"exit", false},
          {"fetch_data_store_identifiers", false},
          {"remove_data_store", false},
          {"set_app_theme", false},
          {"set_dock_visibility", false}}},
        {"event", {{"emit", true}, {"emit_to", true}, {"listen", true}, {"unlisten", true}}},
        {"image",
         {{"from_bytes", true},
          {"from_path", true},
          {"new", true},
          {"rgba", true},
          {"size", true}}},
        {"menu",
         {{"append", true},
          {"create_default", true},
          {"get", true},
          {"insert", true},
          {"is_checked", true},
          {"is_enabled", true},
          {"items", true},
          {"new", true},
          {"popup", true},
          {"prepend", true},
          {"remove", true},
          {"remove_at", true},
          {"set_accelerator", true},
          {"set_as_app_menu", true},
          {"set_as_help_menu", true},
          {"set_as_window_menu", true},
          {"set_as_windows_menu", true},
          {"set_checked", true},
          {"set_enabled", true},
          {"set_icon", true},
          {"set_text", true},
          {"text", true}}},
        {"path",
         {{"basename", true},
          {"dirname", true},
          {"extname", true},
          {"is_absolute", true},
          {"join", true},
          {"normalize", true},
          {"resolve", true},
          {"resolve_directory", true}}},
        {"resources", {{"close", true}}},
        {"tray",
         {{"get_by_id", true},
          {"new", true},
          {"rect", true},
          {"remove_by_id", true},
          {"set_icon", true},
          {"set_icon_as_template", true},
          {"set_menu", true},
          {"set_show_menu_on_left_click", true},
          {"set_temp_dir_path", true},
          {"set_title", true},
          {"set_tooltip", true},
          {"set_visible", true}}},
        {"webview",
         {{"get_all_webviews", true},
          {"internal_toggle_devtools", true},
          {"webview_position", true},
          {"webview_size", true},
          {"clear_all_browsing_data", false},
          {"create_webview", false},
          {"create_webview_window", false},
          {"print", false},
          {"reparent", false},
          {"set_webview_auto_resize", false},
          {"set_webview_background_color", false},
          {"set_webview_focus", false},
          {"set_webview_position", false},
          {"set_webview_size", false},
          {"set_webview_zoom", false},
          {"webview_close", false},
          {"webview_hide", false},
          {"webview_show", false}}},
        {"window",
         {{"activity_name", true},
          {"available_monitors", true},
          {"current_monitor", true},
          {"cursor_position", true},
          {"get_all_windows", true},
          {"inner_position", true},
          {"inner_size", true},
          {"internal_toggle_maximize", true},
          {"is_always_on_top", true},
          {"is_closable", true},
          {"is_decorated", true},
          {"is_enabled", true},
          {"is_focused", true},
          {"is_fullscreen", true},
          {"is_maximizable", true},
          {"is_maximized", true},
          {"is_minimizable", true},
          {"is_minimized", true},
          {"is_resizable", true},
          {"is_visible", true},
          {"monitor_from_point", true},
          {"outer_position", true},
          {"outer_size", true},
          {"primary_monitor", true},
          {"scale_factor", true},
          {"scene_identifier", true},
          {"theme", true},
          {"title", true},
          // Granted to the main window beside the default set.
          {"close", false},
          {"destroy", false},
          // Never granted: creating a window and everything that changes one.
          {"center", false},
          {"create", false},
          {"hide", false},
          {"maximize", false},
          {"minimize", false},
          {"request_user_attention", false},
          {"set_always_on_bottom", false},
          {"set_always_on_top", false},
          {"set_background_color", false},
          {"set_badge_count", false},
          {"set_badge_label", false},
          {"set_closable", false},
          {"set_content_protected", false},
          {"set_cursor_grab", false},
          {"set_cursor_icon", false},
          {"set_cursor_position", false},
          {"set_cursor_visible", false},
          {"set_decorations", false},
          {"set_effects", false},
          {"set_enabled", false},
          {"set_focus", false},
          {"set_focusable", false},
          {"set_fullscreen", false},
          {"set_icon", false},
          {"set_ignore_cursor_events", false},
          {"set_max_size", false},
          {"set_maximizable", false},
          {"set_min_size", false},
          {"set_minimizable", false},
          {"set_overlay_icon", false},
          {"set_position", false},
          {"set_prevent_overflow", false},
          {"set_progress_bar", false},
          {"set_resizable", false},
          {"set_shadow", false},
          {"set_simple_fullscreen", false},
          {"set_size", false},
          {"set_size_constraints", false},
          {"set_skip_taskbar", false},
          {"set_theme", false},
          {"set_title", false},
          {"set_title_bar_style", false},
          {"set_visible_on_all_workspaces", false},
          {"show", false},
          {"start_dragging", false},
          {"start_resize_dragging", false},
          {"toggle_maximize", false},
          {"unmaximize", false},
          {"unminimize", false}}},
    };
}

// Every command here is flagged true, so a plugin's default set covers the whole plugin. The
// umbrella does not name these sets; they have to be granted separately.
std::vector<Facility> make_plugin_facilities() {
    return {
        {"dialog",
         {{"ask", true}, {"confirm", true}, {"message", true}, {"open", true}, {"save", true}}},
        {"opener", {{"open_path", true}, {"open_url", true}, {"reveal_item_in_dir", true}}},
        {"updater",
         {{"check", true}, {"download", true}, {"download_and_install", true}, {"install", true}}},
    };
}

}  // namespace

// Commands are stored by plain name, without a facility prefix. A command called "open_file" would
// give "allow-open-file" and "deny-open-file", both governing "open_file". The map sorts by
// identifier, so running two loops instead of one has no effect on the resulting order.
PermissionManifest app_manifest() {
    PermissionManifest manifest;
    for (std::string_view name : command_names()) {
        std::string id = "allow-" + hyphenated(name);
        manifest.permissions.emplace(id, allow_permission(id, std::string(name)));
    }
    for (std::string_view name : command_names()) {
        std::string id = "deny-" + hyphenated(name);
        manifest.permissions.emplace(id, deny_permission(id, std::string(name)));
    }
    return manifest;
}

const std::vector<Facility>& core_facilities() {
    // Built on the first call and kept until the program ends, so references handed out stay
    // valid; the language makes this first initialisation safe when several threads call at once.
    static const std::vector<Facility> facilities = make_core_facilities();
    return facilities;
}

const std::vector<Facility>& plugin_facilities() {
    static const std::vector<Facility> facilities = make_plugin_facilities();
    return facilities;
}

// For "set_title" of "window" the key is "window:set_title" and the identifiers are
// "allow-set-title" and "deny-set-title". The identifiers carry no facility name, so the tray's
// "allow-set-title" is told apart only by the manifest that holds it.
PermissionManifest facility_manifest(const Facility& facility) {
    PermissionManifest manifest;
    PermissionSet defaults{"default", {}};
    for (const FacilityCommand& command : facility.commands) {
        std::string key = std::string(facility.name) + ":" + std::string(command.name);
        std::string allow = "allow-" + hyphenated(command.name);
        std::string deny = "deny-" + hyphenated(command.name);
        // The identifier is passed by copy, not moved, because it is needed both as map key and as
        // the permission's own field, and again for the default set below. If two commands
        // hyphenate to the same identifier, emplace keeps the first and drops the later one.
        manifest.permissions.emplace(allow, allow_permission(allow, key));
        manifest.permissions.emplace(deny, deny_permission(deny, key));
        if (command.in_default_set) {
            defaults.permissions.push_back(allow);
        }
    }
    // With no command flagged true, default_set stays absent rather than present and empty, so a
    // reader can tell the two apart.
    if (!defaults.permissions.empty()) {
        manifest.default_set = std::move(defaults);
    }
    return manifest;
}

// The map orders entries by key, so insertion order matters only if two names coincide: emplace
// would keep the earlier manifest and silently ignore the later. Names of facilities, plugins and
// the two reserved keys must therefore stay distinct.
ManifestMap build_manifests() {
    ManifestMap manifests;
    manifests.emplace(std::string(kAppManifestKey), app_manifest());
    PermissionSet umbrella{"default", {}};
    for (const Facility& facility : core_facilities()) {
        manifests.emplace(std::string(facility.name), facility_manifest(facility));
        // Stores a reference, not a copy of the permissions: "core:default" leads to
        // "window:default", which leads to "allow-title" and the rest. This relies on each core
        // facility having at least one command flagged true, since otherwise it would have no
        // default set to refer to.
        umbrella.permissions.push_back(std::string(facility.name) + ":default");
    }
    PermissionManifest core;
    core.default_set = std::move(umbrella);
    // The umbrella goes in under its own key with only a default set; its permission map stays
    // empty because the core commands belong to the facilities' manifests.
    manifests.emplace(std::string(kCoreManifestKey), std::move(core));
    for (const Facility& facility : plugin_facilities()) {
        manifests.emplace(std::string(facility.name), facility_manifest(facility));
    }
    return manifests;
}

}  // namespace ferncrest::app::config
