// Start-up of the library store, and the online copy of one database into another.
#pragma once

#include <memory>
#include <string>

#include "core/store/database.h"
#include "core/store/errors.h"
#include "core/store/store.h"
#include "platform/services.h"

namespace ferncrest::core {

// Creates the database folder, opens (or creates) the database, makes a safety copy
// "before-schema-{from}-to-11-{uuid}.sqlite3" beside it when its version is 1 to 10 (written as
// "….sqlite3.partial" and renamed once complete), migrates it to 11, marks scans left "running"
// as "partial_failure" (no counter moves), revalidates the locators, and returns the Store, which
// carries `platform` (it must outlive the Store). Version 12 or more is refused with
// unsupported_data_version, a negative version and anything at the path but a regular file
// (a folder, a pipe) with database_error; the file is then left as it was.
Result<std::shared_ptr<Store>> open_store(const std::string& database_path,
                                          const platform::Services& platform);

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
