/*
 * Decides by path text which entries a scan looks at, and by metadata and identity whether a file
 * is still the recorded one. The scope and exclusion tests are separate and neither calls the
 * other, so a caller needs both.
 */
#include "core/locations/scan_scope.h"

#include <algorithm>
#include <array>

#include "core/store/file_identity.h"
#include "platform/path_text.h"

namespace ferncrest::core {
namespace {

// Folders a scan never enters, compared byte for byte, letter case included.
constexpr std::array<std::string_view, 3> kSkippedFolders = {".git", "node_modules", ".cache"};

bool is_skipped_folder(std::string_view name) {
    return std::find(kSkippedFolders.begin(), kSkippedFolders.end(), name) != kSkippedFolders.end();
}

}  // namespace

bool in_scan_scope(std::string_view path, std::string_view location_folder,
                   const std::optional<std::string>& application_folder, bool is_directory) {
    // The location folder passes even when it lies inside the application folder, although
    // everything below it is then refused.
    if (platform::same_path_components(path, location_folder)) {
        return true;
    }
    if (application_folder && platform::path_is_within(path, *application_folder)) {
        return false;
    }
    if (!platform::path_is_within(path, location_folder)) {
        return false;
    }
    const auto components = platform::path_components(path);
    // Counting starts below the location, so a location that itself lies under a .git folder can
    // still be scanned.
    const size_t below = platform::path_components(location_folder).size();
    // A file's own name is left out: a file called .cache passes, a folder of that name does not.
    // The path is longer than the location's here, so the subtraction cannot wrap.
    const size_t end = is_directory ? components.size() : components.size() - 1;
    for (size_t i = below; i < end; ++i) {
        if (is_skipped_folder(components[i])) {
            return false;
        }
    }
    return true;
}

bool matches_exclusion(const std::vector<std::string>& exclusions, std::string_view path,
                       std::string_view location_folder) {
    return std::any_of(exclusions.begin(), exclusions.end(), [&](const std::string& excluded) {
        return platform::path_is_within(path, platform::join_path(location_folder, excluded));
    });
}

bool same_file_at(const std::string& path, std::string_view identity,
                  const platform::FileMetadata& metadata, const platform::FileSystem& files) {
    if (!is_regular_file(metadata)) {
        return false;
    }
    // An identity that cannot be read counts as a different file.
    auto current = read_file_identity(files, path);
    return current && *current == identity;
}

std::optional<std::string> application_folder(const Store& store) {
    auto canonical = store.platform().files.canonical_path(database_directory(store));
    if (!canonical) {
        return std::nullopt;
    }
    return std::move(*canonical);
}

bool is_regular_file(const platform::FileMetadata& metadata) {
    return metadata.is_regular && !metadata.is_directory && !metadata.is_link;
}

}  // namespace ferncrest::core
