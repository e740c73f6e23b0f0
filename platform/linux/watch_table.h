// The bookkeeping of the recursive folder watcher: which inotify watch stands for which folder,
// and for which watched paths (roots). A folder root owns a watch on every directory of its
// tree; a file root owns its name in the watch of its parent directory. inotify gives one watch
// per directory however often it is asked, so a directory inside two roots carries both.
//
// Every change of the tree that the watcher learns from events comes here: a subfolder that
// appeared, a folder moved within, out of or into the watched trees, a watched root that went
// away, lost events. Not thread-safe: the watcher guards it with its lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/expected.h"
#include "platform/folder_watcher.h"

namespace ferncrest::platform::linux_fs {

using Notices = std::vector<WatchNotice>;

class WatchTable {
  public:
    // `event_mask`: the inotify events every watch asks for.
    WatchTable(int inotify_fd, uint32_t event_mask, size_t max_watches);

    // Watches `path` (a folder and its tree, or a file through its folder), afresh when it is a
    // root already. Folders that cannot be watched for other reasons than a full table are
    // reported in `out`.
    Expected<void, FsError> add_root(const std::string& path, Notices& out);
    // Stops watching the root `path`; false when it is none.
    bool remove_root(const std::string& path);

    // The folder path of watch `wd`, or nullptr when the watch is unknown.
    const std::string* folder_of(int wd) const;
    // Whether a change of the entry `name` in the folder of `wd` touches a watched path.
    bool reports(int wd, std::string_view name) const;

    // The directory `path` appeared in the folder of `parent_wd`: watches its tree wherever the
    // parent is watched as a tree, and reports everything found in it as created.
    void add_subtree(int parent_wd, const std::string& path, Notices& out);
    // The directory `from` in the folder of `from_wd` was renamed to `to` in the folder of
    // `to_wd`.
    void moved(int from_wd, const std::string& from, int to_wd, const std::string& to,
               Notices& out);
    // The directory `from` in the folder of `from_wd` moved to a place nobody watches.
    void moved_away(int from_wd, const std::string& from, Notices& out);
    // The directory of `wd` was deleted or moved (it got IN_DELETE_SELF or IN_MOVE_SELF): the
    // roots that stood on it are gone from their paths and reported removed.
    void folder_gone(int wd, Notices& out);
    // The system dropped watch `wd` (IN_IGNORED).
    void forget(int wd, Notices& out);
    // Events were lost: every root is looked at again, new folders watched, renamed ones given
    // their current paths, vanished ones let go.
    void resync(Notices& out);

  private:
    struct Folder {
        std::string path;
        std::vector<uint32_t> trees;     // ids of the folder roots whose tree holds it
        std::vector<std::string> files;  // names of the file roots watched through it
    };
    struct Root {
        uint32_t id = 0;
        bool folder = true;
        bool active = true;  // false once gone from its path; kept until unwatched
        int top_wd = -1;     // the folder's own watch, or the watch of the file's parent
    };
    struct Established {
        int error = 0;            // ENOSPC, or why the top folder could not be watched
        std::string failed_path;  // the folder whose watch failed so
        int top_wd = -1;
    };
    using FolderMap = std::unordered_map<int, Folder>;

    // A watch on the directory `path`, or -errno.
    int add_watch(const std::string& path, bool follow_link);
    void own(int wd, const std::string& path, const std::vector<uint32_t>& trees);
    // Watches the tree under `path` for `trees`; reports its entries as created when `created`
    // is set, and what could not be watched in `out`.
    Established establish(const std::vector<uint32_t>& trees, const std::string& path,
                          bool follow_top, bool created, Notices& out);
    Expected<void, FsError> add_file_root(const std::string& path);
    void deactivate(const std::string& path, Root& root);
    // Every root at or under `path` is reported removed and let go.
    void deactivate_within(const std::string& path, Notices& out);
    // Takes the tree `id` off every folder, dropping watches nobody owns.
    void disown_tree(uint32_t id);
    // Takes `trees` off every folder at or under `path`, dropping watches nobody owns.
    void release(const std::string& path, const std::vector<uint32_t>& trees);
    // Drops the watch of `it` when no root owns it any more; the iterator after it.
    FolderMap::iterator drop_if_unowned(FolderMap::iterator it);
    std::vector<uint32_t> trees_of(int wd) const;

    const int fd_;
    const uint32_t mask_;
    const size_t max_watches_;
    uint32_t next_id_ = 1;
    FolderMap folders_;
    std::map<std::string, Root> roots_;
};

}  // namespace ferncrest::platform::linux_fs
