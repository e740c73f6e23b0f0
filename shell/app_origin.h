// The application's own origin: which addresses are its pages and which embedded file an address
// names.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ferncrest::shell {

// True when `uri` is a page of the application's own origin (scheme "ferncrest", host
// "localhost", no port, no user part).
bool is_app_uri(std::string_view uri);

// The embedded-file path that an address of the own origin asks for ("ferncrest://localhost/
// index.html" asks for "/index.html"); query and fragment are ignored. Nothing for any other
// address.
std::optional<std::string> asset_path_for(std::string_view uri);

// The address of a page of the embedded files, e.g. "index.html" ->
// "ferncrest://localhost/index.html".
std::string app_url(std::string_view page);

// The MIME type served for an embedded file, by its extension.
std::string_view mime_type_for(std::string_view path);

// The policy sent with a page: the configured policy with the page's hash sources added to its
// "script-src" directive.
std::string page_policy(std::string_view policy, const std::vector<std::string>& hash_sources);

}  // namespace ferncrest::shell
