// The file system's default look at an entry at its canonical path, by three questions; it
// compares paths as this system does, so it lives with the system's path rules.
#include "platform/file_system.h"

#include "platform/path_text.h"

namespace ferncrest::platform {

FsResult<std::optional<CanonicalEntry>> FileSystem::canonical_entry(const std::string& path) const {
    auto canonical = canonical_path(path);
    if (!canonical) {
        return Unexpected<FsError>{canonical.error()};
    }
    if (!same_path_components(*canonical, path)) {
        return std::optional<CanonicalEntry>();
    }
    auto entry_metadata = metadata(path, LinkMode::no_follow);
    if (!entry_metadata) {
        return Unexpected<FsError>{entry_metadata.error()};
    }
    return std::optional<CanonicalEntry>(CanonicalEntry{*entry_metadata, identity(path)});
}

}  // namespace ferncrest::platform
