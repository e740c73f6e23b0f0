/*
 * Decides which commands a page may call. At setup, main_capability lists the permissions of the
 * main window, and resolve_capability expands them through the manifests into maps from command
 * key to grants, each grant holding compiled label patterns. AccessControl then looks up each
 * call's key in those maps and tests the caller's labels against the patterns. Denied keys are
 * tested before allowed ones, and a key found in neither map is refused as long as application
 * commands are checked too.
 */
#include "app/config/access_list.h"

#include <set>

#include "app/config/commands.h"
#include "app/router.h"

namespace ferncrest::app::config {
namespace {

using Token = LabelPattern::Token;

// Tests one token against one character. A run token answers false because match_from handles it
// before calling here.
bool token_matches(const Token& token, char c) {
    switch (token.kind) {
        case Token::Kind::literal:
            return token.literal == c;
        case Token::Kind::any_one:
            return true;
        case Token::Kind::set: {
            bool inside = false;
            for (auto [low, high] : token.ranges) {
                if (c >= low && c <= high) {
                    inside = true;
                    break;
                }
            }
            // Negation flips the result: for "[!a-c]", 'b' lies inside and is rejected, while 'x'
            // lies outside and matches.
            return inside != token.negated;
        }
        case Token::Kind::any_run:
            return false;
    }
    return false;
}

// Matches tokens[t..] against label[l..]; "*" backtracks over the label.
bool match_from(const std::vector<Token>& tokens, size_t t, std::string_view label, size_t l) {
    while (t < tokens.size()) {
        if (tokens[t].kind == Token::Kind::any_run) {
            // Tries each possible length of the run, from nothing to the whole rest, which is why
            // skip may equal label.size(). "main*" matches "main" with an empty run at position 4.
            for (size_t skip = l; skip <= label.size(); ++skip) {
                if (match_from(tokens, t + 1, label, skip)) {
                    return true;
                }
            }
            return false;
        }
        if (l >= label.size() || !token_matches(tokens[t], label[l])) {
            return false;
        }
        ++t;
        ++l;
    }
    // The tokens are used up, so the label must be too: "main" against "main2" stops at 4 of 5
    // characters and fails.
    return l == label.size();
}

// The manifest key and the permission or set name of a reference.
std::pair<std::string, std::string> split_reference(std::string_view reference) {
    // Splits at the first colon: "window:allow-close" gives "window" and "allow-close". A
    // reference without a colon belongs to the application's own manifest.
    size_t colon = reference.find(':');
    if (colon == std::string_view::npos) {
        return {std::string(kAppManifestKey), std::string(reference)};
    }
    return {std::string(reference.substr(0, colon)), std::string(reference.substr(colon + 1))};
}

// Command keys gathered over all references; the sets drop duplicates. A key may stand in both,
// and then the denial wins in AccessControl::allows.
struct Collected {
    std::set<std::string> allowed;
    std::set<std::string> denied;
};

// Expands one reference into command keys, calling itself for the members of a set. On failure,
// keys added by earlier members stay in `out`, so the caller has to discard it, as
// resolve_capability does.
Expected<bool, std::string> collect(const ManifestMap& manifests, std::string_view reference,
                                    Collected& out, int depth) {
    // A reference of the capability itself has depth 0, so depth 8 still resolves and depth 9
    // fails. This also ends the recursion when a set contains itself.
    if (depth > 8) {
        return unexpected("permission sets nest too deeply at " + std::string(reference));
    }
    auto [manifest_key, name] = split_reference(reference);
    auto manifest = manifests.find(manifest_key);
    if (manifest == manifests.end()) {
        return unexpected("unknown permission manifest: " + manifest_key);
    }
    const PermissionManifest& m = manifest->second;
    const PermissionSet* set = nullptr;
    // Sets are looked up before permissions, so a set hides a permission of the same name.
    // "default" means the manifest's default set if there is one and is otherwise looked up like
    // any other name.
    if (name == "default" && m.default_set) {
        set = &*m.default_set;
    } else if (auto found = m.sets.find(name); found != m.sets.end()) {
        set = &found->second;
    }
    if (set != nullptr) {
        for (const std::string& member : set->permissions) {
            // A bare member name belongs to the manifest its set came from: "allow-close" in a set
            // of "window" becomes "window:allow-close". Without the prefix the next call would
            // look in the application's manifest.
            std::string qualified =
                member.find(':') == std::string::npos && manifest_key != kAppManifestKey
                    ? std::string(manifest_key).append(":").append(member)
                    : member;
            auto nested = collect(manifests, qualified, out, depth + 1);
            if (!nested) {
                return nested;
            }
        }
        return true;
    }
    auto permission = m.permissions.find(name);
    if (permission == m.permissions.end()) {
        return unexpected("unknown permission: " + std::string(reference));
    }
    out.allowed.insert(permission->second.commands_allow.begin(),
                       permission->second.commands_allow.end());
    out.denied.insert(permission->second.commands_deny.begin(),
                      permission->second.commands_deny.end());
    return true;
}

Expected<Grant, std::string> make_grant(const Capability& capability) {
    Grant grant;
    grant.context = GrantContext::local;
    for (const std::string& window : capability.windows) {
        auto pattern = LabelPattern::compile(window);
        if (!pattern) {
            return unexpected("window pattern does not compile: " + window);
        }
        grant.windows.push_back(std::move(*pattern));
    }
    for (const std::string& webview : capability.webviews) {
        auto pattern = LabelPattern::compile(webview);
        if (!pattern) {
            return unexpected("web view pattern does not compile: " + webview);
        }
        grant.webviews.push_back(std::move(*pattern));
    }
    return grant;
}

// One matching label is enough, of either the window or the web view; a grant with no patterns at
// all matches nobody.
bool grant_matches(const Grant& grant, const Caller& caller) {
    if (!caller.local_origin) {
        return false;  // only local grants exist
    }
    for (const LabelPattern& pattern : grant.windows) {
        if (pattern.matches(caller.window_label)) {
            return true;
        }
    }
    for (const LabelPattern& pattern : grant.webviews) {
        if (pattern.matches(caller.webview_label)) {
            return true;
        }
    }
    return false;
}

bool any_grant_matches(const std::map<std::string, std::vector<Grant>>& map, std::string_view key,
                       const Caller& caller) {
    auto entry = map.find(std::string(key));
    if (entry == map.end()) {
        return false;
    }
    for (const Grant& grant : entry->second) {
        if (grant_matches(grant, caller)) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::optional<LabelPattern> LabelPattern::compile(std::string_view text) {
    LabelPattern pattern;
    pattern.text_ = std::string(text);
    for (size_t i = 0; i < text.size(); ++i) {
        Token token;
        char c = text[i];
        if (c == '*') {
            token.kind = Token::Kind::any_run;
        } else if (c == '?') {
            token.kind = Token::Kind::any_one;
        } else if (c == '[') {
            token.kind = Token::Kind::set;
            size_t j = i + 1;
            if (j < text.size() && (text[j] == '!' || text[j] == '^')) {
                token.negated = true;
                ++j;
            }
            bool closed = false;
            // A "]" in first place, also after "!" or "^", is a member and not the end. So "[]]"
            // matches "]", while "[]" never closes and does not compile.
            bool first = true;
            while (j < text.size()) {
                if (text[j] == ']' && !first) {
                    closed = true;
                    break;
                }
                char low = text[j];
                char high = low;
                // A "-" forms a range only with a character after it that is not "]": "[a-z]" is
                // one range, while "[a-]" holds 'a' and '-'.
                if (j + 2 < text.size() && text[j + 1] == '-' && text[j + 2] != ']') {
                    high = text[j + 2];
                    j += 2;
                }
                // A range written backwards, such as "z-a", makes the whole pattern invalid.
                if (high < low) {
                    return std::nullopt;
                }
                token.ranges.emplace_back(low, high);
                first = false;
                ++j;
            }
            if (!closed) {
                return std::nullopt;
            }
            // Leaves i on the closing bracket; the loop's increment then steps past it.
            i = j;
        } else {
            token.literal = c;
        }
        pattern.tokens_.push_back(std::move(token));
    }
    return pattern;
}

bool LabelPattern::matches(std::string_view label) const {
    return match_from(tokens_, 0, label, 0);
}

Capability main_capability() {
    Capability capability;
    capability.identifier = "main-window";
    capability.windows = {"main"};
    capability.local = true;
    // Each command name needs a matching "allow-" permission in the application's manifest; one
    // that is missing makes resolve_capability fail and not just that command.
    for (std::string_view name : command_names()) {
        capability.permissions.push_back("allow-" + hyphenated(name));
    }
    capability.permissions.push_back(std::string(kCoreManifestKey) + ":default");
    capability.permissions.push_back("window:allow-close");
    capability.permissions.push_back("window:allow-destroy");
    return capability;
}

Expected<ResolvedAccess, std::string> resolve_capability(const ManifestMap& manifests,
                                                         const Capability& capability) {
    Collected collected;
    // All references are expanded before any grant is made, so a key reached through several
    // permissions still gets a single grant.
    for (const std::string& reference : capability.permissions) {
        auto done = collect(manifests, reference, collected, 0);
        if (!done) {
            return unexpected(std::move(done).error());
        }
    }
    ResolvedAccess access;
    access.app_commands_checked = true;
    for (const std::string& key : collected.allowed) {
        // Built anew for each key because the grant is moved into the map.
        auto grant = make_grant(capability);
        if (!grant) {
            return unexpected(std::move(grant).error());
        }
        access.allowed[key] = {std::move(*grant)};
    }
    for (const std::string& key : collected.denied) {
        auto grant = make_grant(capability);
        if (!grant) {
            return unexpected(std::move(grant).error());
        }
        access.denied[key] = {std::move(*grant)};
    }
    return access;
}

bool AccessControl::allows(std::string_view key, const Caller& caller) const {
    // Denials come first, so a key that is both allowed and denied for this caller is refused.
    if (any_grant_matches(access_.denied, key, caller)) {
        return false;
    }
    // This shortcut applies only to lists with the flag cleared; resolve_capability sets it, so
    // with its lists application commands need a grant as well.
    if (!access_.app_commands_checked && caller.local_origin && is_command_name(key)) {
        return true;
    }
    return any_grant_matches(access_.allowed, key, caller);
}

}  // namespace ferncrest::app::config
