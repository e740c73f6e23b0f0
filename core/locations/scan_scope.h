// The tests that decide which paths a scan of a managed location looks at: the skipped folders,
// the location's excluded sub-folders and the application's own data folder. Every test compares
// whole path components, never characters.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/store.h"
#include "platform/file_system.h"

namespace ferncrest::core {

// Whether `path` lies in the scanned part of the location at `location_folder`: the folder
// itself always; nothing inside `application_folder` (when given); nothing outside the location;
// and nothing inside a folder named exactly ".git", "node_modules" or ".cache" below the
// location (the last component counts only when `is_directory`).
bool in_scan_scope(std::string_view path, std::string_view location_folder,
                   const std::optional<std::string>& application_folder, bool is_directory);

// Whether `path` is, or lies inside, the location folder joined with one of `exclusions`
// (relative paths of excluded sub-folders).
bool matches_exclusion(const std::vector<std::string>& exclusions, std::string_view path,
                       std::string_view location_folder);

// Whether the regular file at `path` (whose metadata, read without following a link, is
// `metadata`) has exactly the identity text `identity`.
bool same_file_at(const std::string& path, std::string_view identity,
                  const platform::FileMetadata& metadata, const platform::FileSystem& files);

// The folder that holds the database file, canonicalised; none when it cannot be.
std::optional<std::string> application_folder(const Store& store);

// Whether `metadata` describes a regular file: not a folder, not a link, not a pipe or device.
bool is_regular_file(const platform::FileMetadata& metadata);

}  // namespace ferncrest::core
