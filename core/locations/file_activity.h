// The activities that changes seen on disk log about a file resource.
#pragma once

#include <string>
#include <string_view>

#include "core/library/activity_origin.h"
#include "core/store/database.h"
#include "core/store/errors.h"
#include "platform/services.h"

namespace ferncrest::core {

// Inserts a "file_discovered" or "file_modified" activity (source "filesystem") about the file
// resource, named `name`, with the file's modified time, and records its origin and location
// scopes (with `scopes` when the caller keeps them, else the locations as they are now); on the
// caller's connection inside its write transaction.
Status log_file_activity(Connection& connection, std::string_view kind,
                         const std::string& resource_id, const std::string& name,
                         double file_modified_at, const platform::Services& platform,
                         LocationScopes* scopes = nullptr);

}  // namespace ferncrest::core
