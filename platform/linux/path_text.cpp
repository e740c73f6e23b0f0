/*
 * Splits, compares and joins paths purely as text. Nothing here looks at the disk, so links and
 * ".." stay as written. The comparisons first require both paths to be absolute or both relative,
 * since the component lists alone would make "/a" and "a" equal.
 */
#include "platform/path_text.h"

#include <algorithm>

namespace ferncrest::platform {
namespace {

bool is_absolute(std::string_view path) {
    return !path.empty() && path.front() == kPathSeparator;
}

}  // namespace

std::vector<std::string_view> path_components(std::string_view path) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (start < path.size()) {
        // With no separator left, find gives npos, which the clamp turns into the text's length:
        // the last component is kept and start then passes the end.
        const size_t end = std::min(path.find(kPathSeparator, start), path.size());
        if (end > start) {
            parts.push_back(path.substr(start, end - start));
        }
        start = end + 1;
    }
    return parts;
}

bool same_path_components(std::string_view a, std::string_view b) {
    return is_absolute(a) == is_absolute(b) && path_components(a) == path_components(b);
}

bool path_is_within(std::string_view path, std::string_view folder) {
    if (is_absolute(path) != is_absolute(folder)) {
        return false;
    }
    const auto inner = path_components(path);
    const auto outer = path_components(folder);
    return outer.size() <= inner.size() && std::equal(outer.begin(), outer.end(), inner.begin());
}

std::string join_path(std::string_view folder, std::string_view relative) {
    while (!folder.empty() && folder.back() == kPathSeparator) {
        folder.remove_suffix(1);
    }
    while (!relative.empty() && relative.front() == kPathSeparator) {
        relative.remove_prefix(1);
    }
    std::string joined(folder);
    joined += kPathSeparator;
    joined += relative;
    return joined;
}

}  // namespace ferncrest::platform
