/*
 * Builds the core's shared AppErrors; all SQLite failures carry the same message pair, so callers
 * can tell them apart only by code.
 */
#include "core/store/errors.h"

#include <sqlite3.h>

namespace ferncrest::core {

AppError database_error() {
    return AppError::make("database_error", messages::kDataFailedZh, messages::kDataFailedEn);
}

AppError map_db_error(int sqlite_code) {
    // Extended codes hold the primary code in their low byte: SQLITE_BUSY_SNAPSHOT, 517, becomes
    // 5, SQLITE_BUSY, and so database_busy.
    const int primary = sqlite_code & 0xFF;
    std::string_view code = "database_error";
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) {
        code = "database_busy";
    } else if (primary == SQLITE_FULL) {
        code = "storage_full";
    }
    return AppError::make(code, messages::kDataFailedZh, messages::kDataFailedEn);
}

AppError map_io_error(const std::error_code& /*error*/) {
    return AppError::make("resource_unavailable", messages::kUnavailableZh,
                          messages::kUnavailableEn);
}

AppError poisoned_lock_error() {
    return AppError::make("internal_error", messages::kStateLockZh, messages::kStateLockEn);
}

}  // namespace ferncrest::core
