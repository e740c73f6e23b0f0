// The files of the update cache, the folder "updates" beside the database file:
// "preferences.json", "ready.json", "resume.json", the package files, and the transient ".tmp"
// files of the atomic store.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/records/result.h"

namespace ferncrest::updates {

inline constexpr std::string_view kCacheFolderName = "updates";
inline constexpr std::string_view kPreferencesFileName = "preferences.json";
inline constexpr std::string_view kReadyFileName = "ready.json";
inline constexpr std::string_view kResumeFileName = "resume.json";

// The largest JSON document the updater reads, from the cache or as a release manifest.
inline constexpr uint64_t kJsonDocumentLimit = 16'777'216;  // 16 MiB

// The update cache folder of a database file: "updates" beside it.
std::filesystem::path update_cache_dir(const std::filesystem::path& database_path);

// Stores compact JSON text at `target` atomically (see write_file_atomic): a reader sees the old
// or the new content, never a part. Every failure is update_storage; the target stays as it was
// and no temporary file is left.
core::Status write_json_atomic(const std::filesystem::path& target, std::string_view json_text);

}  // namespace ferncrest::updates
