// Start-up of the library: the Store made once when the application starts.
#pragma once

#include <memory>
#include <string>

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

}  // namespace ferncrest::core
