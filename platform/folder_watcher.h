// Watching folders for changes: each watched folder with everything under it (new subfolders are
// watched as they appear, renamed ones followed, removed ones let go), or a single file through
// the folder that holds it, so that a save that replaces the file keeps being seen. The watcher
// calls its callback once per event or once per error, on a thread of its own. An error means
// that changes may have been missed: the receiver should look at the watched folders again.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "base/expected.h"
#include "platform/file_system.h"

namespace ferncrest::platform {

enum class WatchEventKind {
    created,   // a file or folder appeared: made, or moved in from an unwatched place
    modified,  // contents or attributes changed
    removed,   // deleted, or moved out to an unwatched place
    renamed,   // moved between watched places: `paths` holds the old path, then the new one
    access,    // opened or read, nothing changed (reported only when asked for)
};

struct WatchEvent {
    WatchEventKind kind = WatchEventKind::modified;
    std::vector<std::string> paths;  // full paths, as bytes; not always valid UTF-8
};

enum class WatchErrorKind {
    overflow,     // the system dropped events: its queue was full
    watch_limit,  // a folder could not be watched: the system's table of watches is full
    other,        // a folder could not be watched for another reason
};

struct WatchError {
    WatchErrorKind kind = WatchErrorKind::other;
    int system_code = 0;  // errno, when there is one
    std::string path;     // the folder concerned; empty for an overflow
};

using WatchNotice = std::variant<WatchEvent, WatchError>;
using WatchCallback = std::function<void(const WatchNotice&)>;

struct WatchOptions {
    // Also report files being opened and read.
    bool report_access = false;
    // The most folders this watcher may watch at once; 0 leaves only the system's own limit.
    size_t max_watches = 0;
};

class FolderWatcher {
  public:
    // Stops the notification thread and waits for it; no callback runs once this returns. Must
    // not run inside the callback.
    virtual ~FolderWatcher() = default;

    // Starts watching `path`: a folder with its whole tree, or a file through its folder. A path
    // already watched is watched afresh. Fails when the path cannot be watched; a watch table
    // that fills up part-way fails with the errno ENOSPC and leaves nothing of the path watched.
    virtual Expected<void, FsError> watch(const std::string& path) = 0;

    // Stops watching `path`; not_found when it is not watched.
    virtual Expected<void, FsError> unwatch(const std::string& path) = 0;
};

// A watcher delivering to `callback`; fails when the system gives no watcher.
Expected<std::unique_ptr<FolderWatcher>, FsError> create_folder_watcher(
    WatchCallback callback, const WatchOptions& options);

}  // namespace ferncrest::platform
