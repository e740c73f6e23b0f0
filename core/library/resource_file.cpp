/*
 * Derives a file's name and location text from its path, and writes the file_roots rows that tie a
 * resource to the locations covering that path.
 */
#include "core/library/resource_file.h"

#include "base/utf8.h"
#include "core/library/root_locator.h"
#include "platform/path_text.h"

namespace ferncrest::core {

std::optional<FileNaming> name_file(std::string_view path) {
    const auto components = platform::path_components(path);
    if (components.empty() || !base::is_valid_utf8(components.back())) {
        return std::nullopt;
    }
    // Just the last component must be valid UTF-8. A bad byte in a parent folder is replaced in
    // `location`, so that text may no longer open the file.
    return FileNaming{std::string(components.back()), base::replace_invalid_utf8(path)};
}

Status join_covering_locations(Connection& connection, std::string_view resource_id,
                               std::string_view path, std::string_view insert_sql,
                               const platform::Services& platform) {
    FC_TRY(const auto locations, list_locations(connection));
    for (const auto& location : locations) {
        FC_TRY(const bool covers, location_covers(connection, location, path, platform));
        if (covers) {
            // An error on a later location leaves the rows written so far; the caller's
            // transaction has to undo them.
            FC_TRY_VOID(run_cached(connection, insert_sql, location.id, resource_id));
        }
    }
    return {};
}

Status rebuild_file_roots(Connection& connection, std::string_view resource_id,
                          std::string_view path, std::string_view insert_sql,
                          const platform::Services& platform) {
    // Cleared first, since a location that no longer covers the new path would otherwise keep its
    // row.
    FC_TRY_VOID(run_cached(connection, "DELETE FROM file_roots WHERE resource_id=?", resource_id));
    return join_covering_locations(connection, resource_id, path, insert_sql, platform);
}

}  // namespace ferncrest::core
