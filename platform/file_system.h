// The operating system's files and folders: canonical paths, metadata and the parts of a file's
// identity, the first bytes of a file, and the few changes the core makes itself (folders,
// renames, removals). The core calls the FileSystem interface; the real implementation lives in
// platform/linux/, and tests may hand the core a fake where the real thing cannot be made (for
// example a file system without birth times).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "base/expected.h"

namespace ferncrest::platform {

enum class FsErrorKind {
    not_found,      // nothing at the path (or a folder on the way is missing)
    access_denied,  // the system refused access
    invalid_name,   // the path or the name it resolves to is not valid UTF-8, or holds a NUL
    not_supported,  // the file system does not give the asked-for information
    wrong_type,     // the path names something of another kind (a folder, a pipe, a device)
    other,          // any other failure of the system
};

struct FsError {
    FsErrorKind kind = FsErrorKind::other;
    int system_code = 0;  // errno, when there is one
};

template <class T>
using FsResult = Expected<T, FsError>;
using FsStatus = Expected<void, FsError>;

// An instant as seconds and nanoseconds since 1970-01-01 00:00:00 UTC; seconds may be negative,
// nanoseconds are always in [0, 1e9).
struct FileTime {
    int64_t seconds = 0;
    int64_t nanoseconds = 0;
};

struct FileMetadata {
    uint64_t size = 0;
    FileTime modified;  // last write
    bool is_directory = false;
    bool is_regular = false;
    bool is_link = false;  // a symbolic link; only ever true when links are not followed
};

enum class LinkMode { follow, no_follow };

// The raw parts of a file's identity text.
struct FileIdentityParts {
    uint64_t volume = 0;                // the file system's id (device number when it has none)
    std::array<uint8_t, 16> file_id{};  // the inode number little-endian in bytes 0-7, then zeros
    int64_t creation_ticks = 0;         // birth time, 100-ns ticks since 1601-01-01 UTC
};

// What one look at an entry shows: its own metadata (a link is not followed) and its identity
// parts (or why they cannot be read), both read from one handle.
struct CanonicalEntry {
    FileMetadata metadata;
    FsResult<FileIdentityParts> identity = FileIdentityParts{};
};

class FileSystem {
  public:
    virtual ~FileSystem() = default;

    // The absolute path with every link, "." and ".." resolved; the path must exist. A path or a
    // result that is not valid UTF-8 fails with invalid_name.
    virtual FsResult<std::string> canonical_path(const std::string& path) const = 0;

    // The entry at `path` when `path` is its own canonical form (absolute, no "." or ".."
    // component, and no symbolic link on the way or at its end), read in one look; nullopt when
    // it is not (canonical_path then tells where it leads). The failures are those of
    // canonical_path and metadata. By default canonical_path, metadata (not following a link)
    // and identity answer it; the system's file system asks one handle opened without following
    // any link, so that a deep path is not walked component by component.
    virtual FsResult<std::optional<CanonicalEntry>> canonical_entry(const std::string& path) const;

    // Metadata of `path`, following a final link or not.
    virtual FsResult<FileMetadata> metadata(const std::string& path, LinkMode mode) const = 0;

    // The identity parts of the file or folder at `path` (links followed). A path that cannot be
    // opened fails with its own kind; a file system that gives no inode, volume or birth time
    // fails with not_supported.
    virtual FsResult<FileIdentityParts> identity(const std::string& path) const = 0;

    // Up to `size` bytes from the start of the regular file at `path` (links followed); fewer
    // when the file is shorter. The file is opened without waiting, so a pipe or a device at the
    // path never blocks the caller: anything but a regular file fails with wrong_type.
    virtual FsResult<std::string> read_prefix(const std::string& path, size_t size) const = 0;

    // Creates the folder `path` and every missing folder above it; an existing folder is fine.
    virtual FsStatus create_directories(const std::string& path) const = 0;

    // Renames the file `from` to `to` in one step, replacing a file already called `to`.
    virtual FsStatus rename(const std::string& from, const std::string& to) const = 0;

    // Removes the file at `path` (never a folder); nothing at the path is fine.
    virtual FsStatus remove_file(const std::string& path) const = 0;
};

// The operating system's file system.
const FileSystem& system_file_system();

}  // namespace ferncrest::platform
