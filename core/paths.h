// The separator of stored paths, and SQL templates that need it.
#pragma once

#include <string>
#include <string_view>

namespace ferncrest::core {

// Stored paths are Windows-form text with the backslash between components. SQL that compares
// paths by whole components appends this separator; it is the only text ever put into SQL
// besides fixed conditions.
inline constexpr std::string_view kPathSeparator = "\\";

// `sql_template` with every "{}" replaced by the path separator.
inline std::string with_path_separator(std::string_view sql_template) {
    std::string sql(sql_template);
    for (size_t at = sql.find("{}"); at != std::string::npos; at = sql.find("{}", at)) {
        sql.replace(at, 2, kPathSeparator);
        at += kPathSeparator.size();
    }
    return sql;
}

}  // namespace ferncrest::core
