/*
 * Turns paths and web addresses into URIs and hands them to the desktop. open goes through
 * open_uri_for and launches the default application; reveal asks the file manager over D-Bus first
 * and falls back to launching the containing folder. Failures of GLib or D-Bus come back as false
 * or as no value, without their error text.
 */
#include "shell/gio_opener.h"

#include <gio/gio.h>

namespace ferncrest::shell {
namespace {

bool launch(const std::string& uri) {
    GError* error = nullptr;
    gboolean launched = g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error);
    g_clear_error(&error);  // the system's own text is not passed on
    return launched;
}

std::optional<std::string> file_uri(std::string_view path) {
    // A NUL inside the path would cut it short at c_str, so that it named a different file.
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    std::string text(path);
    gchar* uri = g_filename_to_uri(text.c_str(), nullptr, nullptr);
    if (uri == nullptr) {
        return std::nullopt;
    }
    std::string out = uri;
    g_free(uri);
    return out;
}

bool show_items(const std::string& uri) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        g_clear_error(&error);
        return false;
    }
    const gchar* uris[] = {uri.c_str(), nullptr};
    // Blocks the caller for up to 5000 ms while waiting for the reply. The null-terminated uris
    // becomes the D-Bus string array, and the call takes over the floating variant, so it is not
    // released here.
    GVariant* result = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    g_object_unref(bus);
    g_clear_error(&error);
    if (result == nullptr) {
        return false;
    }
    g_variant_unref(result);
    return true;
}

}  // namespace

std::optional<std::string> open_uri_for(std::string_view target) {
    if (!target.empty() && target.front() == '/') {
        return file_uri(target);
    }
    std::string text(target);
    GUri* parsed = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (parsed == nullptr) {
        return std::nullopt;
    }
    std::string scheme = g_uri_get_scheme(parsed);
    const char* host = g_uri_get_host(parsed);
    bool web = (scheme == "http" || scheme == "https") && host != nullptr && *host != '\0';
    g_uri_unref(parsed);
    if (!web) {
        return std::nullopt;
    }
    return text;
}

bool GioOpener::open(std::string_view target) {
    auto uri = open_uri_for(target);
    return uri && launch(*uri);
}

bool GioOpener::reveal(std::string_view path) {
    auto uri = file_uri(path);
    if (!uri) {
        return false;
    }
    if (show_items(*uri)) {
        return true;
    }
    std::string text(path);
    // For "/data/b.txt" this is "/data".
    gchar* folder = g_path_get_dirname(text.c_str());
    auto folder_uri = file_uri(folder);
    g_free(folder);
    return folder_uri && launch(*folder_uri);
}

}  // namespace ferncrest::shell
