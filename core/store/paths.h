// The separator of stored paths, and SQL templates that need it.
#pragma once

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

}  // namespace ferncrest::core
