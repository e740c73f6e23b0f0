// The application's fixed configuration: constants of the build, never read at run time.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "app/config/window_definition.h"
#include "base/semver.h"

namespace ferncrest::app::config {

inline constexpr std::string_view kProductName = "FernCrest";
inline constexpr std::string_view kIdentifier = "app.ferncrest.desktop";
inline constexpr std::string_view kPackageName = "ferncrest-desktop";

// The application's own pages are served on this scheme and host; their origin is kAppOrigin.
inline constexpr std::string_view kAppScheme = "ferncrest";
inline constexpr std::string_view kAppHost = "localhost";
inline constexpr std::string_view kAppOrigin = "ferncrest://localhost";
// The HTTP origin the policy names for the shell's IPC endpoint.
inline constexpr std::string_view kIpcOrigin = "http://ipc.localhost";

inline constexpr std::string_view kFrontendDist = "../dist";
inline constexpr std::string_view kDevServerUrl = "http://localhost:1420/";
inline constexpr std::string_view kUpdaterPluginName = "updater";

// The content security policy of every page: eight directives joined by "; ".
std::string content_security_policy();

// The self-update facility's settings: {"endpoints": [...], "pubkey": ...,
// "require_signed_version": true, "windows": {"install_mode": "quiet"}}, with the endpoint and key
// of the build.
nlohmann::json updater_settings();

struct Configuration {  // NOLINT(bugprone-exception-escape): nlohmann::json member
    std::string product_name;
    std::string version;
    std::string identifier;
    std::vector<WindowDefinition> windows;
    std::string content_security_policy;
    bool freeze_prototype = false;
    bool with_global_api = false;  // the page reaches the shell only through its IPC interface
    bool asset_protocol_enabled = false;    // no protocol serves local files by path
    std::vector<std::string> capabilities;  // none: the grants stand in the access list
    std::string frontend_dist;
    std::string dev_url;  // checked as a URL while the record is built; a release serves the
                          // embedded files
    std::vector<std::string> icons;
    nlohmann::json plugins;  // plugin name -> JSON settings; exactly one entry, "updater"
};

struct PackageInfo {
    std::string name;
    base::SemanticVersion version;
    std::string authors;
    std::string description;
    std::string package_name;
};

// The configuration as built; `version` and `dev_url` are checked by the context builder.
Configuration make_configuration();

// Updates count as configured when the "updater" entry holds a "pubkey" text that is not empty
// once Unicode white space is trimmed from both ends.
bool updater_configured(const nlohmann::json& plugins);

}  // namespace ferncrest::app::config
