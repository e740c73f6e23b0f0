// Permission manifests: the application's own (an allow and a deny permission for each command)
// and the shell's, for its core facilities and its plugins.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ferncrest::app::config {

struct Permission {
    std::string identifier;
    std::vector<std::string> commands_allow;
    std::vector<std::string> commands_deny;
    std::optional<std::string> description;
    std::optional<nlohmann::json> scope_allow;
    std::optional<nlohmann::json> scope_deny;
    std::optional<std::vector<std::string>> platforms;
    std::optional<uint32_t> version;
};

// A named group of permissions; members name permissions or sets of the same manifest, or
// "<manifest>:<name>" of another.
struct PermissionSet {
    std::string identifier;
    std::vector<std::string> permissions;
};

struct PermissionManifest {
    std::optional<PermissionSet> default_set;
    std::map<std::string, Permission> permissions;  // keyed by identifier, byte-wise order
    std::map<std::string, PermissionSet> sets;
    std::optional<nlohmann::json> scope_schema;
};

// Map of manifests, keyed by manifest name.
using ManifestMap = std::map<std::string, PermissionManifest>;

// The key reserved for the application's own manifest: its commands belong to no facility or
// plugin and are called by their plain names.
inline constexpr std::string_view kAppManifestKey = "__app__";
// The umbrella manifest whose default set names the default sets of the nine core facilities.
inline constexpr std::string_view kCoreManifestKey = "core";

// The 56 permissions of the application's commands: "allow-<name>" allowing exactly that
// command, "deny-<name>" denying it, with hyphens for underscores. No default set, no sets.
PermissionManifest app_manifest();

// One command of a shell facility's catalogue, and whether the facility's default set has it.
struct FacilityCommand {
    std::string_view name;
    bool in_default_set;
};
struct Facility {
    std::string_view name;
    std::vector<FacilityCommand> commands;
};

// The shell's nine core facilities: application, event, image, menu, path, resources, tray,
// web view, window.
const std::vector<Facility>& core_facilities();
// The shell's plugins: native dialogs, opening paths and links, self-update.
const std::vector<Facility>& plugin_facilities();

// The manifest of one facility: allow-/deny- permissions per command; a default set of the
// allow permissions of its default commands. Its commands are keyed "<facility>:<command>".
PermissionManifest facility_manifest(const Facility& facility);

// Every manifest: the application's under kAppManifestKey first, then the core facilities',
// the umbrella "core" and the plugins'.
ManifestMap build_manifests();

}  // namespace ferncrest::app::config
