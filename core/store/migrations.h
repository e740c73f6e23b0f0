// The library database schema (version 11) and the steps that bring older databases to it.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/store/database.h"
#include "core/store/errors.h"

namespace ferncrest::core {

inline constexpr uint32_t kSchemaVersion = 11;

// PRAGMA user_version as an unsigned 32-bit value; anything else is database_error.
Result<uint32_t> read_user_version(Connection& connection);

// Brings the database on `connection` from any version 0–10 to 11, one committed step at a
// time, then ensures the secondary indexes, the derived indexes and the trigram table's current
// definition (made again from the search documents when it differs). Version 12 or more is refused
// with unsupported_data_version and nothing changes.
Status migrate(Connection& connection);

// The version steps only, stopping once the version is `target` or more (the step from 8 goes to
// 11 at once); no secondary indexes. `migrate` is migrate_to(11) and then the indexes; tests use
// it to build databases of older versions.
Status migrate_to(Connection& connection, uint32_t target);

// The names of the indexes `migrate` adds beyond the schema's own: derived from their tables,
// only for speed, never the only copy of anything.
std::vector<std::string_view> derived_index_names();

// unsupported_data_version "数据由较新版本创建，请使用匹配的程序".
AppError unsupported_data_version_error();

}  // namespace ferncrest::core
