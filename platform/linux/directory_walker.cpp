// The Linux directory walker. Each directory is opened relative to its parent's handle with
// O_NOFOLLOW | O_DIRECTORY, so a directory swapped for a link during the walk fails to open
// instead of being followed. Entry kinds come from the listing (d_type) and fall back to one
// fstatat(2) without following links where the file system leaves them unknown.
//
// The walk holds a stack of directories, the deepest last. When entering one more directory
// would exceed the handle budget, the oldest open directory has the rest of its listing read into
// memory and its handle closed. Should one of its subdirectories still need entering, the
// directory is opened again from the nearest open ancestor (or from the starting path) in one
// openat2(2) that follows no link on the way, and checked against the device and inode seen the
// first time; so coming back up a deep tree costs one open per directory, not one per component
// of its path. Where openat2(2) is not available, it is opened component by component, each step
// checked the same way.
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <utility>
#include <vector>

#include "base/utf8.h"
#include "platform/directory_walker.h"
#include "platform/linux/system_facts.h"
#include "platform/linux/unique_fd.h"

namespace ferncrest::platform {
namespace {

using linux_fs::kind_of_mode;
using linux_fs::UniqueFd;

constexpr int kSubdirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// The starting folder is followed when it is a link.
constexpr int kStartFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
constexpr size_t kLeastOpenDirectories = 2;  // a parent and the child being opened from it

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirStream = std::unique_ptr<DIR, DirCloser>;

// The kind a listing states, or nullopt when the file system does not say.
std::optional<EntryKind> kind_of_listing(unsigned char type) {
    switch (type) {
        case DT_REG:
            return EntryKind::file;
        case DT_DIR:
            return EntryKind::directory;
        case DT_LNK:
            return EntryKind::link;
        case DT_UNKNOWN:
            return std::nullopt;
        default:
            return EntryKind::other;
    }
}

// What the walk reports about one entry besides its name.
struct EntryFacts {
    EntryKind kind = EntryKind::file;
    int error = 0;
    std::optional<FileMetadata> metadata;
};

EntryFacts facts_of(int dir_fd, const char* name, unsigned char listed_type, bool want_metadata) {
    EntryFacts facts;
    const auto listed = kind_of_listing(listed_type);
    facts.kind = listed.value_or(EntryKind::other);
    if (listed && !want_metadata) {
        return facts;
    }
    struct stat st {};
    if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        facts.error = errno;
        return facts;
    }
    facts.kind = kind_of_mode(st.st_mode);
    if (want_metadata) {
        facts.metadata = linux_fs::metadata_from_stat(st);
    }
    return facts;
}

bool is_dot_or_dot_dot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// An entry kept in memory after its directory's handle was closed.
struct ListedEntry {
    std::string name;
    EntryFacts facts;
};

// One directory on the walk's stack.
struct Frame {
    std::string path;
    bool path_is_utf8 = true;
    size_t depth = 0;
    dev_t device = 0;
    ino_t inode = 0;
    DirStream stream;  // the listing still being read from the system
    UniqueFd handle;   // the directory opened again after its listing was read into memory
    std::vector<ListedEntry> listed;
    size_t next_listed = 0;
    int read_error = 0;  // the listing failed part-way; reported after the entries before it

    bool is_open() const { return stream != nullptr || handle.valid(); }
    int fd() const { return stream ? ::dirfd(stream.get()) : handle.get(); }
};

class LinuxDirectoryWalk final : public DirectoryWalk {
  public:
    LinuxDirectoryWalk(std::string start, const WalkOptions& options)
        : start_(std::move(start)),
          want_metadata_(options.metadata),
          max_open_(std::max(options.max_open_directories, kLeastOpenDirectories)) {}

    const WalkItem* next() override {
        if (!started_) {
            started_ = true;
            report_start();
            return &item_;
        }
        if (enter_pending_) {
            enter_pending_ = false;
            const bool skip = std::exchange(skip_, false);
            if (!skip && !enter_reported_directory()) {
                return &item_;
            }
        }
        while (!frames_.empty()) {
            if (report_next_entry(frames_.back())) {
                return &item_;
            }
            const int read_error = frames_.back().read_error;
            if (read_error != 0) {
                report_failure(frames_.back().path, frames_.back().path_is_utf8,
                               frames_.back().depth, EntryKind::directory, read_error);
            }
            frames_.pop_back();
            if (read_error != 0) {
                return &item_;
            }
        }
        return nullptr;
    }

    void skip_subtree() override {
        if (enter_pending_) {
            skip_ = true;
        }
    }

  private:
    void report_start() {
        item_.path = start_;
        item_.path_is_utf8 = base::is_valid_utf8(start_);
        item_.depth = 0;
        item_.kind = EntryKind::directory;
        if (linux_fs::has_nul(start_)) {
            item_.error = EINVAL;
            return;
        }
        UniqueFd fd(::open(start_.c_str(), kStartFlags));
        struct stat st {};
        if (!fd.valid()) {
            const int error = errno;
            // A start that is not a directory is reported as what it is, and nothing more.
            if (error == ENOTDIR && ::stat(start_.c_str(), &st) == 0) {
                item_.kind = kind_of_mode(st.st_mode);
                set_metadata(st);
                return;
            }
            item_.error = error;
            return;
        }
        if (::fstat(fd.get(), &st) != 0) {
            item_.error = errno;
            return;
        }
        set_metadata(st);
        start_handle_ = std::move(fd);
        start_device_ = st.st_dev;
        start_inode_ = st.st_ino;
        enter_pending_ = true;
    }

    void set_metadata(const struct stat& st) {
        if (want_metadata_) {
            item_.metadata = linux_fs::metadata_from_stat(st);
        }
    }

    // Opens the directory that `item_` reported and puts it on the stack; false with `item_`
    // turned into an error item when it cannot be opened.
    bool enter_reported_directory() {
        if (frames_.empty()) {
            return push_frame(std::move(start_handle_), start_device_, start_inode_);
        }
        const size_t parent = frames_.size() - 1;
        if (!frames_[parent].is_open()) {
            if (const int error = reopen(parent); error != 0) {
                return fail_entry(error);
            }
        }
        close_oldest_until(max_open_ - 1, parent);
        const std::string name(item_.name());
        UniqueFd fd(::openat(frames_[parent].fd(), name.c_str(), kSubdirectoryFlags));
        struct stat st {};
        if (!fd.valid() || ::fstat(fd.get(), &st) != 0) {
            return fail_entry(errno);
        }
        return push_frame(std::move(fd), st.st_dev, st.st_ino);
    }

    bool push_frame(UniqueFd fd, dev_t device, ino_t inode) {
        DirStream stream(::fdopendir(fd.get()));
        if (!stream) {
            return fail_entry(errno);
        }
        static_cast<void>(fd.release());  // the stream owns it now
        Frame frame;
        frame.path = item_.path;
        frame.path_is_utf8 = item_.path_is_utf8;
        frame.depth = item_.depth;
        frame.device = device;
        frame.inode = inode;
        frame.stream = std::move(stream);
        frames_.push_back(std::move(frame));
        return true;
    }

    bool fail_entry(int error) {
        item_.error = error;
        item_.metadata.reset();
        return false;
    }

    // Reports the next entry of `frame`; false when its listing is over.
    bool report_next_entry(Frame& frame) {
        if (frame.stream) {
            errno = 0;
            const dirent* entry = ::readdir(frame.stream.get());
            while (entry != nullptr && is_dot_or_dot_dot(entry->d_name)) {
                entry = ::readdir(frame.stream.get());
            }
            if (entry == nullptr) {
                frame.read_error = errno;
                frame.stream.reset();
                return false;
            }
            report_entry(frame, entry->d_name,
                         facts_of(frame.fd(), entry->d_name, entry->d_type, want_metadata_));
            return true;
        }
        if (frame.next_listed < frame.listed.size()) {
            ListedEntry& entry = frame.listed[frame.next_listed++];
            report_entry(frame, entry.name, entry.facts);
            return true;
        }
        frame.listed.clear();
        frame.handle.reset();
        return false;
    }

    void report_entry(const Frame& frame, std::string_view name, const EntryFacts& facts) {
        item_.path.assign(frame.path);
        if (item_.path.empty() || item_.path.back() != kPathSeparator) {
            item_.path.push_back(kPathSeparator);
        }
        item_.path.append(name);
        item_.path_is_utf8 = frame.path_is_utf8 && base::is_valid_utf8(name);
        item_.depth = frame.depth + 1;
        item_.kind = facts.kind;
        item_.error = facts.error;
        item_.metadata = facts.metadata;
        enter_pending_ = facts.error == 0 && facts.kind == EntryKind::directory;
    }

    void report_failure(const std::string& path, bool path_is_utf8, size_t depth, EntryKind kind,
                        int error) {
        item_.path = path;
        item_.path_is_utf8 = path_is_utf8;
        item_.depth = depth;
        item_.kind = kind;
        item_.error = error;
        item_.metadata.reset();
    }

    size_t open_count() const {
        size_t count = start_handle_.valid() ? 1 : 0;
        for (const Frame& frame : frames_) {
            count += frame.is_open() ? 1 : 0;
        }
        return count;
    }

    // Reads the oldest open directories (except frames_[keep]) into memory and closes them until
    // at most `limit` handles are open.
    void close_oldest_until(size_t limit, size_t keep) {
        size_t open = open_count();
        for (size_t i = 0; i < frames_.size() && open > limit; ++i) {
            if (i != keep && frames_[i].is_open()) {
                read_into_memory(frames_[i]);
                --open;
            }
        }
    }

    void read_into_memory(Frame& frame) {
        if (frame.stream) {
            const int fd = frame.fd();
            errno = 0;
            while (const dirent* entry = ::readdir(frame.stream.get())) {
                if (!is_dot_or_dot_dot(entry->d_name)) {
                    frame.listed.push_back(
                        {entry->d_name,
                         facts_of(fd, entry->d_name, entry->d_type, want_metadata_)});
                }
                errno = 0;
            }
            frame.read_error = errno;
            frame.stream.reset();
        }
        frame.handle.reset();
    }

    // Opens frames_[index] again after its handle was closed; 0 or an errno. The directory must
    // still be the one first seen there, and no component on the way may have become a link.
    int reopen(size_t index) {
        close_oldest_until(max_open_ - 2, index);  // room for it and one handle on the way
        size_t ancestor = index;
        while (ancestor > 0 && !frames_[ancestor - 1].is_open()) {
            --ancestor;
        }
        UniqueFd current;
        size_t step = ancestor;
        if (ancestor == 0) {
            if (const int error = open_same(-1, start_, kStartFlags, frames_[0], current);
                error != 0) {
                return error;
            }
            step = 1;
        }
        if (step <= index) {
            const int base = current.valid() ? current.get() : frames_[step - 1].fd();
            const std::string& from = frames_[step - 1].path;
            const std::string& to = frames_[index].path;
            const size_t skip =
                from.size() + (from.empty() || from.back() != kPathSeparator ? 1 : 0);
            const int error = open_beneath(base, to.substr(skip), frames_[index], current);
            if (error != ENOSYS && error != EPERM) {
                if (error == 0) {
                    frames_[index].handle = std::move(current);
                }
                return error;
            }
        }
        for (; step <= index; ++step) {
            const int base = current.valid() ? current.get() : frames_[step - 1].fd();
            const std::string& path = frames_[step].path;
            const std::string name = path.substr(path.rfind(kPathSeparator) + 1);
            if (const int error = open_same(base, name, kSubdirectoryFlags, frames_[step], current);
                error != 0) {
                return error;
            }
        }
        frames_[index].handle = std::move(current);
        return 0;
    }

    // Opens the directory at `relative` below `base` in one step that follows no link on the way
    // and never leaves `base`, into `out`; 0, or an errno, ESTALE when it is not the directory
    // `frame` was first opened as, ENOSYS or EPERM when the system cannot do so.
    static int open_beneath(int base, const std::string& relative, const Frame& frame,
                            UniqueFd& out) {
        open_how how{};
        how.flags = static_cast<uint64_t>(kSubdirectoryFlags);
        how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH;
        return adopt_same(UniqueFd(static_cast<int>(
                              ::syscall(SYS_openat2, base, relative.c_str(), &how, sizeof how))),
                          frame, out);
    }

    // Opens `name` relative to `base` (relative to the working folder when `base` is negative)
    // into `out`; 0, or an errno, ESTALE when it is not the directory `frame` was first opened as.
    static int open_same(int base, const std::string& name, int flags, const Frame& frame,
                         UniqueFd& out) {
        return adopt_same(
            UniqueFd(base < 0 ? ::open(name.c_str(), flags) : ::openat(base, name.c_str(), flags)),
            frame, out);
    }

    // Moves the just opened `fd` into `out` when it is the directory `frame` was first opened as:
    // 0, the open's errno when it failed, or ESTALE when it is another directory.
    static int adopt_same(UniqueFd fd, const Frame& frame, UniqueFd& out) {
        struct stat st {};
        if (!fd.valid() || ::fstat(fd.get(), &st) != 0) {
            return errno;
        }
        if (st.st_dev != frame.device || st.st_ino != frame.inode) {
            return ESTALE;
        }
        out = std::move(fd);
        return 0;
    }

    const std::string start_;
    const bool want_metadata_;
    const size_t max_open_;
    bool started_ = false;
    bool enter_pending_ = false;  // `item_` is a directory not entered yet
    bool skip_ = false;           // ... and the consumer asked not to enter it
    UniqueFd start_handle_;       // the starting folder until it is entered
    dev_t start_device_ = 0;
    ino_t start_inode_ = 0;
    std::vector<Frame> frames_;
    WalkItem item_;
};

class LinuxDirectoryWalker final : public DirectoryWalker {
  public:
    std::unique_ptr<DirectoryWalk> walk(const std::string& start,
                                        const WalkOptions& options) const override {
        return std::make_unique<LinuxDirectoryWalk>(start, options);
    }
};

}  // namespace

const DirectoryWalker& system_directory_walker() {
    static const LinuxDirectoryWalker instance;
    return instance;
}

}  // namespace ferncrest::platform
