/*
 * Names the update cache folder beside the database file and writes JSON files atomically.
 */
#include "app/updates/cache_files.h"

#include "app/updates/cache_io.h"
#include "app/updates/update_failures.h"

namespace ferncrest::app::updates {

std::filesystem::path update_cache_dir(const std::filesystem::path& database_path) {
    return database_path.parent_path() / kCacheFolderName;
}

core::Status write_json_atomic(const std::filesystem::path& target, std::string_view json_text) {
    // A truthy result means failure; its detail is dropped for the one storage error.
    if (write_file_atomic(target, json_text)) {
        return core::fail(update_storage());
    }
    return {};
}

}  // namespace ferncrest::app::updates
