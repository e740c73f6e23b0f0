/*
 * Splits an address with GLib's URI parser, decides whether it belongs to the application's own
 * origin, and turns pages and paths into addresses, MIME types and policies. is_app_uri and
 * asset_path_for both go through parse and is_own, so the two cannot disagree on which addresses
 * are accepted. The remaining functions are plain string work, and nothing here keeps state
 * between calls.
 */
#include "shell/app_origin.h"

#include <glib.h>

#include <array>
#include <utility>
#include <vector>

#include "app/config/configuration.h"

namespace ferncrest::shell {
namespace {

namespace config = app::config;

struct UriParts {
    std::string scheme;
    std::string host;
    // GLib reports -1 for an address without a port.
    int port = -1;
    bool has_user = false;
    std::string path;
};

std::optional<UriParts> parse(std::string_view uri) {
    std::string text(uri);
    GError* error = nullptr;
    // The flag leaves percent escapes in the path as written, so "/a%20b.js" comes out unchanged.
    GUri* parsed = g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED, &error);
    if (parsed == nullptr) {
        g_clear_error(&error);
        return std::nullopt;
    }
    UriParts parts;
    parts.scheme = g_uri_get_scheme(parsed);
    const char* host = g_uri_get_host(parsed);
    parts.host = host != nullptr ? host : "";
    parts.port = g_uri_get_port(parsed);
    parts.has_user = g_uri_get_userinfo(parsed) != nullptr;
    parts.path = g_uri_get_path(parsed);
    g_uri_unref(parsed);
    return parts;
}

// An explicit port fails the -1 test whatever its number is.
bool is_own(const UriParts& parts) {
    return parts.scheme == config::kAppScheme && parts.host == config::kAppHost &&
           parts.port == -1 && !parts.has_user;
}

}  // namespace

bool is_app_uri(std::string_view uri) {
    auto parts = parse(uri);
    return parts && is_own(*parts);
}

std::optional<std::string> asset_path_for(std::string_view uri) {
    auto parts = parse(uri);
    if (!parts || !is_own(*parts)) {
        return std::nullopt;
    }
    return parts->path;
}

std::string app_url(std::string_view page) {
    std::string url(config::kAppOrigin);
    if (page.empty() || page.front() != '/') {
        url += '/';
    }
    url += page;
    return url;
}

std::string_view mime_type_for(std::string_view path) {
    // The size must equal the number of rows: a spare row would have an empty extension, which
    // ends_with matches for every path that reaches it.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kTypes = {{
        {".html", "text/html"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".css", "text/css"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".ico", "image/vnd.microsoft.icon"},
        {".woff2", "font/woff2"},
        {".woff", "font/woff"},
    }};
    for (const auto& [extension, type] : kTypes) {
        if (path.ends_with(extension)) {
            return type;
        }
    }
    return "application/octet-stream";
}

std::string page_policy(std::string_view policy, const std::vector<std::string>& hash_sources) {
    std::string text(policy);
    if (hash_sources.empty()) {
        return text;
    }
    constexpr std::string_view kScriptSrc = "script-src 'self'";
    size_t at = text.find(kScriptSrc);
    if (at == std::string::npos) {
        return text;
    }
    std::string added;
    for (const std::string& source : hash_sources) {
        added += " " + source;
    }
    // With sources A and B, "script-src 'self'; img-src *" becomes "script-src 'self' A B; img-src
    // *".
    text.insert(at + kScriptSrc.size(), added);
    return text;
}

}  // namespace ferncrest::shell
