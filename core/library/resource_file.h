// What pointing a file resource at a file on disk shares between the hand-off and the relink: the
// name and location text taken from the file's path, and the resource's managed-location rows.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/store/database.h"
#include "core/store/errors.h"
#include "platform/services.h"

namespace ferncrest::core {

struct FileNaming {
    std::string name;      // the path's last component
    std::string location;  // the path as text, invalid UTF-8 replaced
};

// The name and location text of the file at `path`; none when the path has no last component or
// that component is not valid UTF-8.
std::optional<FileNaming> name_file(std::string_view path);

// Adds a file_roots row for the resource per managed location that covers `path` now, in location
// order, each written by `insert_sql` with ?1 the location id and ?2 the resource id.
Status join_covering_locations(Connection& connection, std::string_view resource_id,
                               std::string_view path, std::string_view insert_sql,
                               const platform::Services& platform);

// Replaces the resource's file_roots rows by those join_covering_locations writes.
Status rebuild_file_roots(Connection& connection, std::string_view resource_id,
                          std::string_view path, std::string_view insert_sql,
                          const platform::Services& platform);

}  // namespace ferncrest::core
