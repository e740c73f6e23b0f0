// Failures as values in the core: Result and Status over AppError (core/records/result.h), the
// message pairs shared across the core, and the rules that turn SQLite, file-system and lock
// failures into AppErrors.
#pragma once

#include <string_view>
#include <system_error>

#include "core/records/app_error.h"
#include "core/records/result.h"

namespace ferncrest::core {

// The message pairs shared across the core.
namespace messages {
inline constexpr std::string_view kDataFailedZh = "本地数据操作失败，请重试或检查备份";
inline constexpr std::string_view kDataFailedEn =
    "The local data operation failed. Try again or check your backup.";
inline constexpr std::string_view kUnavailableZh = "位置不可访问，请检查权限或磁盘连接";
inline constexpr std::string_view kUnavailableEn =
    "This location is unavailable. Check access permissions or the disk connection.";
inline constexpr std::string_view kStateLockZh = "状态锁不可用";
inline constexpr std::string_view kStateLockEn = "App state is unavailable.";
}  // namespace messages

// database_error with the shared data-failure texts (a missing row, a wrong type, ...).
AppError database_error();
// A SQLite result code (primary or extended) mapped to database_busy / storage_full /
// database_error.
AppError map_db_error(int sqlite_code);
// A file-system failure: resource_unavailable with the location texts.
AppError map_io_error(const std::error_code& error);
// The poisoned store lock: internal_error "状态锁不可用" / "App state is unavailable.".
AppError poisoned_lock_error();

}  // namespace ferncrest::core
