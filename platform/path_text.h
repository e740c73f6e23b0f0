// Path text rules shared by every caller that compares or joins stored paths.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ferncrest::platform {

// The one separator of stored paths (also used inside SQL text that splits paths).
inline constexpr char kPathSeparator = '/';
inline constexpr std::string_view kPathSeparatorText = "/";

// The non-empty components of `path`; repeated and trailing separators make no difference.
std::vector<std::string_view> path_components(std::string_view path);

// Whether `a` and `b` have exactly the same components (letter case included).
bool same_path_components(std::string_view a, std::string_view b);

// Whether `path` is `folder` itself or lies under it, compared by whole components; so
// "/data2/a" is not under "/data". An absolute path is never under a relative one.
bool path_is_within(std::string_view path, std::string_view folder);

// `folder` joined with `relative` by exactly one separator.
std::string join_path(std::string_view folder, std::string_view relative);

}  // namespace ferncrest::platform
