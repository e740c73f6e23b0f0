// The separator of stored paths, and SQL templates that need it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/path_text.h"

namespace ferncrest::core {

// The separator of stored paths, as text. It is the platform's one separator constant; SQL that
// compares paths by whole components appends it, and it is the only text ever put into SQL
// besides fixed conditions.
inline constexpr std::string_view kPathSeparator = platform::kPathSeparatorText;

// `sql_template` with every "{}" replaced by the path separator.
inline std::string with_path_separator(std::string_view sql_template) {
    std::string sql;
    for (size_t at = sql_template.find("{}"); at != std::string_view::npos;
         at = sql_template.find("{}")) {
        sql.append(sql_template.substr(0, at)).append(kPathSeparator);
        sql_template.remove_prefix(at + 2);
    }
    return sql.append(sql_template);
}

// Whether `column` (a path expression) lies inside a system or build-output folder (".git",
// "node_modules", ".cache", ".next", ".next-core-local", "target/debug", "target/release"), with
// either separator. The listings test it, and an index over activity location scopes is made
// with exactly this condition so that their test can use it.
std::string noise_folder_sql(std::string_view column);

// The stored form of a folder path relative to a managed location's folder (an exclusion): its
// components, split at the slash and at the backslash, joined by kPathSeparator, with empty
// components and "." components after the first dropped. None unless every component is then a
// plain name: a drive prefix ("C:"), a leading separator (which a network prefix also has), a
// leading "." or a ".." anywhere, and a path without any component, give none. Exclusions are
// stored in this form, and everything that compares a path with them compares this form.
std::optional<std::string> normalize_relative_path(std::string_view path);

}  // namespace ferncrest::core
