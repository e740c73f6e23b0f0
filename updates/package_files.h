// Package files of the update cache: a release's package is named by the SHA-256 digest of its
// version text, a line feed and its signature text, so that the same release always lands in
// (and resumes into) the same file, and two releases share a file exactly when both texts agree.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/records/result.h"
#include "updates/update_release.h"

namespace ferncrest::updates {

// The largest package accepted, in bytes (512 MiB); a package of exactly this size is allowed.
inline constexpr uint64_t kPackageSizeLimit = 536'870'912;

// 64 lower-case hexadecimal digits of SHA-256(version + "\n" + signature), then ".package".
std::string package_file_name(std::string_view version, std::string_view signature);

// The release's package file directly in the update cache folder. Pure: no file access.
std::filesystem::path package_path(const std::filesystem::path& cache_dir,
                                   const UpdateRelease& release);

// True for a name of exactly 72 characters: 64 hexadecimal digits of either case and ".package".
bool is_package_file_name(std::string_view name);

// The whole package file, or update_storage (missing, unreadable, or larger than `limit`, which
// is refused before anything is read).
core::Result<std::string> read_package(const std::filesystem::path& path,
                                       uint64_t limit = kPackageSizeLimit);

}  // namespace ferncrest::updates
