// Walking a folder tree: depth-first, each directory reported before its contents, entries in the
// order the file system lists them. Links inside the tree are reported as links and never
// entered; only the starting folder is followed when it is a link itself. A directory or entry
// that cannot be read becomes an error item and the walk goes on with the rest. The walk crosses
// into other mounted file systems, and holds only a few directory handles open at once.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/entry_kind.h"
#include "platform/file_system.h"
#include "platform/path_text.h"

namespace ferncrest::platform {

struct WalkItem {
    // The full path: the starting path as given, then "/" and each name as the file system holds
    // it. Names are bytes and need not be valid UTF-8.
    std::string path;
    bool path_is_utf8 = true;  // whether all of `path` is valid UTF-8
    size_t depth = 0;          // 0 for the starting folder, 1 for its entries, and so on
    EntryKind kind = EntryKind::file;
    // Non-zero for an error item: the errno of the failed call. `path` and `kind` then name what
    // could not be read; a directory whose listing fails is reported once as a directory and once
    // more as an error item.
    int error = 0;
    // Size, modification time and type of the entry itself (a link is not followed), when the walk
    // was asked for metadata.
    std::optional<FileMetadata> metadata;

    bool is_error() const { return error != 0; }
    // The last component of `path`; all of it when it has no separator.
    std::string_view name() const {
        const std::string_view whole = path;
        const size_t separator = whole.rfind(kPathSeparator);
        return separator == std::string_view::npos ? whole : whole.substr(separator + 1);
    }
};

struct WalkOptions {
    // Read each entry's metadata while walking (one fstatat(2) per entry).
    bool metadata = false;
    // How many directory handles the walk may hold open at once (at least 2). When a deeper
    // directory needs one more, the oldest open directory is read into memory and closed.
    size_t max_open_directories = 10;
};

// One walk in progress. Not thread-safe; use it from one thread at a time.
class DirectoryWalk {
  public:
    virtual ~DirectoryWalk() = default;

    // The next item, or nullptr once the walk is over. The item stays valid until the next call.
    virtual const WalkItem* next() = 0;

    // Asks the walk not to enter the directory the last call reported; no effect after any other
    // item.
    virtual void skip_subtree() = 0;
};

class DirectoryWalker {
  public:
    virtual ~DirectoryWalker() = default;

    // A walk of the tree under `start`. The first item is `start` itself at depth 0 (an error
    // item when it cannot be opened).
    virtual std::unique_ptr<DirectoryWalk> walk(const std::string& start,
                                                const WalkOptions& options) const = 0;
};

// The operating system's walker.
const DirectoryWalker& system_directory_walker();

}  // namespace ferncrest::platform
