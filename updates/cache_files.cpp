/*
 * Places the update cache beside the database file and narrows the system errors of the atomic
 * store to the single failure update_storage.
 */
#include "updates/cache_files.h"

#include "updates/cache_io.h"
#include "updates/update_failures.h"

namespace ferncrest::updates {

std::filesystem::path update_cache_dir(const std::filesystem::path& database_path) {
    return database_path.parent_path() / kCacheFolderName;
}

core::Status write_json_atomic(const std::filesystem::path& target, std::string_view json_text) {
    // The call returns an error code, so a true value means failure.
    if (write_file_atomic(target, json_text)) {
        return core::fail(update_storage());
    }
    return {};
}

}  // namespace ferncrest::updates
