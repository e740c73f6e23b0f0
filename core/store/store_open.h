// The online copy of one database into another, and copies of a whole database that never pass
// for complete when they are not.
#pragma once

#include <string>

#include "core/store/database.h"
#include "core/store/errors.h"
#include "core/store/store.h"
#include "platform/file_system.h"

namespace ferncrest::core {

// Copies the source's "main" database over the destination's "main" with the online backup
// interface, 100 pages a step with a 5 ms pause between steps. The destination's busy timeout is
// set to 0, so a locked destination fails at once with database_busy "本地数据正忙，请稍后重试";
// a copy that stops early leaves the destination as it was.
Status copy_database(Connection& source, Connection& destination);

// Copies of a whole database that never pass for complete when they are not: a copy is written
// under a partial name and takes its real name by one rename once complete; whatever a failed
// copy left at the partial name (the file and any journal beside it) is removed.
//
// Writes the source's whole database into a new file at `partial_path`, opened with `open_flags`
// and closed on return.
Status write_partial_copy(const platform::FileSystem& files, Connection& source,
                          const std::string& partial_path, int open_flags);
// Gives a complete copy at `partial_path` the name `path` (replacing anything there); a failed
// rename removes the copy and gives resource_unavailable.
Status publish_copy(const platform::FileSystem& files, const std::string& partial_path,
                    const std::string& path);
// Both: `path` + ".partial" written (read-write, create), then renamed to `path`.
Status write_database_copy(const platform::FileSystem& files, Connection& source,
                           const std::string& path);
// Removes the file at `path` with any journal SQLite left beside it.
void remove_partial_copy(const platform::FileSystem& files, const std::string& path);

// database_busy "本地数据正忙，请稍后重试" / "Local data is busy. Please try again.".
AppError copy_busy_error();

}  // namespace ferncrest::core
