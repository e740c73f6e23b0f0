/*
 * Builds the SQL condition that recognises noise folders, and brings relative folder paths to one
 * stored form. Both accept slash and backslash alike: the SQL turns backslashes into slashes
 * before it matches, while the normaliser splits at either and joins with kPathSeparator. Neither
 * keeps state or looks at the disk.
 */
#include "core/store/paths.h"

#include <array>

namespace ferncrest::core {
namespace {

constexpr std::array<std::string_view, 7> kNoiseFolders = {
    "/.git/",         "/node_modules/",   "/.cache/", "/.next/", "/.next-core-local/",
    "/target/debug/", "/target/release/",
};

bool is_separator(char c) {
    return c == '/' || c == '\\';
}

bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// "C:" and the like at the start: a drive prefix.
bool has_drive_prefix(std::string_view path) {
    return path.size() >= 2 && is_ascii_letter(path[0]) && path[1] == ':';
}

}  // namespace

std::string noise_folder_sql(std::string_view column) {
    const std::string slashed = "replace(" + std::string(column) + ",char(92),'/')";
    std::string sql = "(";
    for (size_t i = 0; i < kNoiseFolders.size(); ++i) {
        if (i > 0)
            sql += " OR ";
        // The slash put in front lets a folder at the very start match: '.git/config' is tested as
        // '/.git/config'. A path that ends at '.git' does not match, because the closing slash is
        // part of the pattern.
        sql += "instr('/'||" + slashed + ",'" + std::string(kNoiseFolders[i]) + "')>0";
    }
    sql += ")";
    return sql;
}

std::optional<std::string> normalize_relative_path(std::string_view path) {
    if (path.empty() || is_separator(path.front()) || has_drive_prefix(path)) {
        return std::nullopt;
    }
    std::string normal;
    bool first = true;
    while (!path.empty()) {
        size_t end = 0;
        while (end < path.size() && !is_separator(path[end])) {
            ++end;
        }
        const std::string_view component = path.substr(0, end);
        // The separator goes with its component; left in place, it would give an empty component
        // forever. 'a//./b/' becomes a and b.
        path.remove_prefix(end < path.size() ? end + 1 : end);
        if (component == "..") {
            return std::nullopt;
        }
        if (component == ".") {
            if (first) {
                return std::nullopt;
            }
            continue;
        }
        first = false;
        if (component.empty()) {
            continue;
        }
        if (!normal.empty()) {
            normal += kPathSeparator;
        }
        normal += component;
    }
    if (normal.empty()) {
        return std::nullopt;
    }
    return normal;
}

}  // namespace ferncrest::core
