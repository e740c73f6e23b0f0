// The main window's capability, the access list it resolves to, and the access check the shell
// makes on every call from a page.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/config/permissions.h"
#include "base/expected.h"

namespace ferncrest::app::config {

// A window or web-view label pattern in file-name wildcard syntax: "*" any run of characters,
// "?" one character, "[...]" one character of a set ("[!...]" or "[^...]" negated, "a-z"
// ranges); every other character stands for itself. Compiled once, matched whole.
class LabelPattern {
  public:
    // nullopt when the pattern does not compile (an unclosed "[", an empty set).
    static std::optional<LabelPattern> compile(std::string_view text);
    bool matches(std::string_view label) const;
    const std::string& text() const { return text_; }

    struct Token {
        enum class Kind { literal, any_one, any_run, set } kind = Kind::literal;
        char literal = 0;
        bool negated = false;
        std::vector<std::pair<char, char>> ranges;
    };

  private:
    std::string text_;
    std::vector<Token> tokens_;
};

// Calls from the application's own pages (served from the embedded front end). Remote pages
// are granted nothing, so no grant carries a remote context.
enum class GrantContext { local };

struct Grant {
    GrantContext context = GrantContext::local;
    std::vector<LabelPattern> windows;
    std::vector<LabelPattern> webviews;
    std::optional<uint64_t> scope;
};

struct ResolvedAccess {
    // Set: the application's own commands go through the list like the shell's.
    bool app_commands_checked = true;
    std::map<std::string, std::vector<Grant>> allowed;  // command key -> grants, byte-wise order
    std::map<std::string, std::vector<Grant>> denied;
    std::map<uint64_t, nlohmann::json> command_scopes;
    std::map<std::string, nlohmann::json> global_scopes;
};

// What a window is granted: build-time input only.
struct Capability {
    std::string identifier;
    std::vector<std::string> windows;
    std::vector<std::string> webviews;
    bool local = true;
    // "<permission>" of the application's manifest, or "<manifest>:<permission or set>".
    std::vector<std::string> permissions;
};

// "main", local pages only: the allow permission of each application command, the default sets
// of the nine core facilities (through the umbrella "core:default"), and the window facility's
// close and destroy.
Capability main_capability();

// Resolves the capability against the manifests: every command that a granted permission allows
// (sets count as their members) becomes one key with one grant for the capability's windows.
// Fails, naming the cause, on a permission that no manifest holds or a pattern that does not
// compile.
Expected<ResolvedAccess, std::string> resolve_capability(const ManifestMap& manifests,
                                                         const Capability& capability);

// Who is calling: the window's and web view's labels, and whether the page is one of the
// application's own.
struct Caller {
    std::string_view window_label;
    std::string_view webview_label;
    bool local_origin = false;
};

// The shell's access-control object: the manifests and the resolved list, read-only.
class AccessControl {
  public:
    AccessControl(ManifestMap manifests, ResolvedAccess access)
        : manifests_(std::move(manifests)), access_(std::move(access)) {}

    // True when the command key (plain name of an application command, "<facility>:<command>"
    // of a shell command) is admitted for this caller; compared as exact bytes.
    bool allows(std::string_view key, const Caller& caller) const;

    const ManifestMap& manifests() const { return manifests_; }
    const ResolvedAccess& access() const { return access_; }

  private:
    ManifestMap manifests_;
    ResolvedAccess access_;
};

}  // namespace ferncrest::app::config
