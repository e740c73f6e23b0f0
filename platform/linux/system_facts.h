// What the Linux implementations share: errno mapped to an FsError, and a file's identity parts
// computed from statx(2) and fstatfs(2) answers about one open descriptor.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>

#include <optional>
#include <string_view>

#include "platform/entry_kind.h"
#include "platform/file_system.h"

namespace ferncrest::platform::linux_fs {

FsError error_from_errno(int code);

inline Unexpected<FsError> errno_failure(int code) {
    return {error_from_errno(code)};
}

inline Unexpected<FsError> failure(FsErrorKind kind, int code = 0) {
    return {FsError{kind, code}};
}

// A path that cannot reach the system as it is (an embedded NUL would cut it short).
inline bool has_nul(std::string_view path) {
    return path.find('\0') != std::string_view::npos;
}

// The kind of entry a file mode describes.
EntryKind kind_of_mode(mode_t mode);

// Size, modification time and type from a stat(2) answer.
FileMetadata metadata_from_stat(const struct stat& st);

// Size, modification time and type from a statx(2) answer asked with STATX_BASIC_STATS.
FileMetadata metadata_from_statx(const struct statx& sx);

// The identity parts of the file that `sx` (asked with STATX_INO | STATX_BTIME) and `fs` describe;
// nullopt when the file system gives no inode or birth time, or the birth time is out of range.
std::optional<FileIdentityParts> identity_parts(const struct statx& sx, const struct statfs& fs);

}  // namespace ferncrest::platform::linux_fs
