/*
 * Keeps folders_, which maps each inotify watch to its path and owners, in step with roots_, the
 * watched paths. Adding a folder root walks its tree through establish, which places watches with
 * add_watch and records the owner with own; removal takes owners off again, and drop_if_unowned
 * ends a watch once its last owner is gone. Roots that disappear are marked inactive, not erased,
 * so loops over roots_ can deactivate entries as they go. Since an inotify watch follows the
 * directory and not its name, renames must be mirrored here by moved or resync.
 */
#include "platform/linux/watch_table.h"

#include <sys/inotify.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "platform/directory_walker.h"
#include "platform/linux/system_facts.h"
#include "platform/path_text.h"

namespace ferncrest::platform::linux_fs {
namespace {

template <class T>
bool contains(const std::vector<T>& values, const T& value) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

template <class T>
void add_once(std::vector<T>& values, const T& value) {
    if (!contains(values, value)) {
        values.push_back(value);
    }
}

template <class T>
void erase_value(std::vector<T>& values, const T& value) {
    values.erase(std::remove(values.begin(), values.end(), value), values.end());
}

bool same_members(std::vector<uint32_t> a, std::vector<uint32_t> b) {
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    return a == b;
}

// Whether `path` is `folder` or lies under it. Every path here is built by joining names with one
// separator, so comparing text is comparing components.
bool at_or_under(std::string_view path, std::string_view folder) {
    if (path.substr(0, folder.size()) != folder) {
        return false;
    }
    // "/data2" starts with "/data" but has '2' where a separator must follow, so it is outside. A
    // folder that itself ends in the separator, such as "/", needs no further one.
    return path.size() == folder.size() || path[folder.size()] == kPathSeparator ||
           (!folder.empty() && folder.back() == kPathSeparator);
}

std::string without_trailing_separators(std::string path) {
    while (path.size() > 1 && path.back() == kPathSeparator) {
        path.pop_back();
    }
    return path;
}

std::string parent_of(const std::string& path) {
    // "notes.txt" gives ".", "/a" gives "/" and "/a/b" gives "/a".
    const size_t separator = path.rfind(kPathSeparator);
    if (separator == std::string::npos) {
        return ".";
    }
    return separator == 0 ? std::string(kPathSeparatorText) : path.substr(0, separator);
}

std::string name_of(const std::string& path) {
    // Without a separator rfind gives npos, and npos + 1 wraps to 0, so the whole text is the
    // name.
    return path.substr(path.rfind(kPathSeparator) + 1);
}

// A folder that vanished or became something else before its watch landed: nothing to report,
// its removal is reported by its parent.
bool vanished(int error) {
    return error == ENOENT || error == ENOTDIR || error == ELOOP;
}

WatchError watch_failure(int error, std::string path) {
    return {error == ENOSPC ? WatchErrorKind::watch_limit : WatchErrorKind::other, error,
            std::move(path)};
}

}  // namespace

WatchTable::WatchTable(int inotify_fd, uint32_t event_mask, size_t max_watches)
    : fd_(inotify_fd), mask_(event_mask), max_watches_(max_watches) {}

Expected<void, FsError> WatchTable::add_root(const std::string& requested, Notices& out) {
    if (has_nul(requested)) {
        return failure(FsErrorKind::invalid_name);
    }
    const std::string path = without_trailing_separators(requested);
    // Adding a known root starts over: its old id must leave the folders, and the emplace below
    // would otherwise keep the old entry.
    remove_root(path);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return errno_failure(errno);
    }
    if (!S_ISDIR(st.st_mode)) {
        return add_file_root(path);
    }
    Root root;
    root.id = next_id_++;
    const Established done = establish({root.id}, path, true, false, out);
    // Any error fails the whole root here, even a full table deep in the tree, so disown_tree
    // takes back the watches already placed under this id. No error but no top watch means the
    // walk found no directory at the path, hence ENOTDIR.
    if (done.error != 0 || done.top_wd < 0) {
        disown_tree(root.id);
        return errno_failure(done.error != 0 ? done.error : ENOTDIR);
    }
    root.top_wd = done.top_wd;
    roots_.emplace(path, root);
    return {};
}

Expected<void, FsError> WatchTable::add_file_root(const std::string& path) {
    const std::string parent = parent_of(path);
    const int wd = add_watch(parent, true);
    if (wd < 0) {
        return errno_failure(-wd);
    }
    Folder& folder = folders_[wd];
    // An empty path marks an entry the lookup has just created; a folder already known keeps its
    // path.
    if (folder.path.empty()) {
        folder.path = parent;
    }
    add_once(folder.files, name_of(path));
    Root root;
    root.id = next_id_++;
    root.folder = false;
    root.top_wd = wd;
    roots_.emplace(path, root);
    return {};
}

bool WatchTable::remove_root(const std::string& requested) {
    const auto it = roots_.find(without_trailing_separators(requested));
    if (it == roots_.end()) {
        return false;
    }
    deactivate(it->first, it->second);
    roots_.erase(it);
    return true;
}

const std::string* WatchTable::folder_of(int wd) const {
    const auto it = folders_.find(wd);
    return it == folders_.end() ? nullptr : &it->second.path;
}

bool WatchTable::reports(int wd, std::string_view name) const {
    const auto it = folders_.find(wd);
    if (it == folders_.end()) {
        return false;
    }
    const Folder& folder = it->second;
    // With a tree owner any name counts; otherwise only names registered by file roots do, so
    // their siblings stay silent.
    return !folder.trees.empty() ||
           std::find(folder.files.begin(), folder.files.end(), name) != folder.files.end();
}

void WatchTable::add_subtree(int parent_wd, const std::string& path, Notices& out) {
    const std::vector<uint32_t> trees = trees_of(parent_wd);
    if (trees.empty()) {
        return;
    }
    const Established done = establish(trees, path, false, true, out);
    // A top folder that is already gone again is passed over in silence. A full table is reported,
    // and the watches placed before it stay.
    if (done.error != 0 && !(done.top_wd < 0 && vanished(done.error))) {
        out.emplace_back(watch_failure(done.error, done.failed_path));
    }
}

void WatchTable::moved(int from_wd, const std::string& from, int to_wd, const std::string& to,
                       Notices& out) {
    // Roots are tied to their path text, so those at or under the old path are let go before the
    // remaining folders are handled.
    deactivate_within(from, out);
    const std::vector<uint32_t> source = trees_of(from_wd);
    const std::vector<uint32_t> target = trees_of(to_wd);
    // With the same owners on both sides the watches stay valid and only paths change: moving
    // "/a/x" to "/a/y" turns "/a/x/z" into "/a/y/z". Otherwise the old owners let go and the
    // target's owners walk the folder as a new arrival.
    if (same_members(source, target)) {
        for (auto& [wd, folder] : folders_) {
            if (at_or_under(folder.path, from)) {
                folder.path = to + folder.path.substr(from.size());
            }
        }
        return;
    }
    release(from, source);
    add_subtree(to_wd, to, out);
}

void WatchTable::moved_away(int from_wd, const std::string& from, Notices& out) {
    deactivate_within(from, out);
    release(from, trees_of(from_wd));
}

void WatchTable::folder_gone(int wd, Notices& out) {
    for (auto& [path, root] : roots_) {
        // File roots match too, because their top_wd is the parent's watch: one deleted folder can
        // report several roots.
        if (root.active && root.top_wd == wd) {
            out.emplace_back(WatchEvent{WatchEventKind::removed, {path}});
            deactivate(path, root);
        }
    }
}

void WatchTable::forget(int wd, Notices& out) {
    folder_gone(wd, out);
    folders_.erase(wd);
}

void WatchTable::resync(Notices& out) {
    // The kernel's watches are left running while the map is rebuilt: asking again for the same
    // directory returns the same wd, so its events are not interrupted. Only watches that no root
    // claimed again are removed at the end.
    const FolderMap previous = std::move(folders_);
    folders_.clear();
    for (auto& [path, root] : roots_) {
        if (!root.active) {
            continue;
        }
        int top_wd = -1;
        if (root.folder) {
            const Established done = establish({root.id}, path, true, false, out);
            top_wd = done.top_wd;
            // A full table below the top keeps the root with the watches it got; only a missing
            // top watch counts as removed.
            if (done.error != 0 && top_wd >= 0) {
                out.emplace_back(watch_failure(done.error, done.failed_path));
            }
        } else if (top_wd = add_watch(parent_of(path), true); top_wd >= 0) {
            Folder& folder = folders_[top_wd];
            if (folder.path.empty()) {
                folder.path = parent_of(path);
            }
            add_once(folder.files, name_of(path));
        }
        if (top_wd < 0) {
            out.emplace_back(WatchEvent{WatchEventKind::removed, {path}});
            // Set directly, not through deactivate: without a top watch, nothing was recorded for
            // this root in the new map.
            root.active = false;
            continue;
        }
        root.top_wd = top_wd;
    }
    for (const auto& [wd, folder] : previous) {
        if (folders_.find(wd) == folders_.end()) {
            ::inotify_rm_watch(fd_, wd);
        }
    }
}

int WatchTable::add_watch(const std::string& path, bool follow_link) {
    const uint32_t mask = mask_ | IN_ONLYDIR | (follow_link ? 0U : IN_DONT_FOLLOW);
    const int wd = ::inotify_add_watch(fd_, path.c_str(), mask);
    if (wd < 0) {
        return -errno;
    }
    // Only the returned wd shows whether the directory was watched before, so the limit is tested
    // afterwards. With a limit of 2 and two folders held, a third is taken back, while a repeat of
    // either one passes. A limit of 0 means none; -ENOSPC lets callers treat this limit like the
    // system's own.
    if (max_watches_ != 0 && folders_.find(wd) == folders_.end() &&
        folders_.size() >= max_watches_) {
        ::inotify_rm_watch(fd_, wd);
        return -ENOSPC;
    }
    return wd;
}

void WatchTable::own(int wd, const std::string& path, const std::vector<uint32_t>& trees) {
    Folder& folder = folders_[wd];
    folder.path = path;  // the directory is there now, whatever it was known as before
    for (const uint32_t id : trees) {
        add_once(folder.trees, id);
    }
}

WatchTable::Established WatchTable::establish(const std::vector<uint32_t>& trees,
                                              const std::string& path, bool follow_top,
                                              bool created, Notices& out) {
    Established result;
    const auto walk = system_directory_walker().walk(path, {});
    while (const WalkItem* item = walk->next()) {
        const bool top = item->depth == 0;
        if (item->is_error()) {
            if (top) {
                result.error = item->error;
                result.failed_path = item->path;
                return result;
            }
            continue;  // an unreadable folder was reported when its watch failed
        }
        if (created && !top) {
            out.emplace_back(WatchEvent{WatchEventKind::created, {item->path}});
        }
        if (item->kind != EntryKind::directory) {
            continue;
        }
        // Only the top may be reached through a link, and only when follow_top is set; below it a
        // link must not put a watch outside the tree.
        const int wd = add_watch(item->path, top && follow_top);
        if (wd < 0) {
            // A failed top or a full table ends the walk and leaves the owners set so far to the
            // caller. Other failures cost only that subtree, and the walk goes on.
            if (top || -wd == ENOSPC) {
                result.error = -wd;
                result.failed_path = item->path;
                return result;
            }
            if (!vanished(-wd)) {
                out.emplace_back(watch_failure(-wd, item->path));
            }
            walk->skip_subtree();
            continue;
        }
        if (top) {
            result.top_wd = wd;
        }
        own(wd, item->path, trees);
    }
    return result;
}

void WatchTable::deactivate(const std::string& path, Root& root) {
    if (!root.active) {
        return;
    }
    root.active = false;
    // A folder root is spread over its whole tree and is removed by id; a file root is just one
    // name in its parent's entry.
    if (root.folder) {
        disown_tree(root.id);
        return;
    }
    const auto it = folders_.find(root.top_wd);
    if (it != folders_.end()) {
        erase_value(it->second.files, name_of(path));
        drop_if_unowned(it);
    }
}

void WatchTable::deactivate_within(const std::string& path, Notices& out) {
    for (auto& [root_path, root] : roots_) {
        if (root.active && at_or_under(root_path, path)) {
            out.emplace_back(WatchEvent{WatchEventKind::removed, {root_path}});
            deactivate(root_path, root);
        }
    }
}

void WatchTable::disown_tree(uint32_t id) {
    for (auto it = folders_.begin(); it != folders_.end();) {
        erase_value(it->second.trees, id);
        it = drop_if_unowned(it);
    }
}

void WatchTable::release(const std::string& path, const std::vector<uint32_t>& trees) {
    // Unlike disown_tree this is limited to one path, so the same owners keep their folders
    // elsewhere.
    for (auto it = folders_.begin(); it != folders_.end();) {
        if (!at_or_under(it->second.path, path)) {
            ++it;
            continue;
        }
        for (const uint32_t id : trees) {
            erase_value(it->second.trees, id);
        }
        it = drop_if_unowned(it);
    }
}

// Erasing invalidates `it`, so loops must continue from the returned iterator and not advance
// their own.
WatchTable::FolderMap::iterator WatchTable::drop_if_unowned(FolderMap::iterator it) {
    if (!it->second.trees.empty() || !it->second.files.empty()) {
        return std::next(it);
    }
    ::inotify_rm_watch(fd_, it->first);
    return folders_.erase(it);
}

std::vector<uint32_t> WatchTable::trees_of(int wd) const {
    const auto it = folders_.find(wd);
    return it == folders_.end() ? std::vector<uint32_t>{} : it->second.trees;
}

}  // namespace ferncrest::platform::linux_fs
