// The library database schema (version 11) and the steps that bring older databases to it.
#pragma once

#include <cstdint>

#include "core/app_error.h"
#include "core/database.h"

namespace ferncrest::core {

inline constexpr uint32_t kSchemaVersion = 11;

// PRAGMA user_version as an unsigned 32-bit value; anything else is database_error.
Result<uint32_t> read_user_version(Connection& connection);

// Brings the database on `connection` from any version 0–10 to 11, one committed step at a
// time, then ensures the secondary indexes. Version 12 or more is refused with
// unsupported_data_version and nothing changes.
Status migrate(Connection& connection);

}  // namespace ferncrest::core
