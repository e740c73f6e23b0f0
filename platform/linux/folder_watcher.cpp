// The recursive folder watcher on raw inotify. One thread polls the inotify descriptor and an
// eventfd that wakes it to deliver errors found by watch() or to stop. Each read is decoded under
// the lock into notices, which are delivered after the lock is released, so a callback may call
// watch() and unwatch().
//
// A rename arrives as IN_MOVED_FROM and IN_MOVED_TO with one cookie, queued one after the other
// but not always read together; a move-from waits a short while for its pair, and one left
// alone went somewhere nobody watches. An overflow of the queue is reported as an error, and the
// table is brought up to date with the trees, since folders made meanwhile have no watch yet.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/folder_watcher.h"
#include "platform/linux/system_facts.h"
#include "platform/linux/unique_fd.h"
#include "platform/linux/watch_table.h"
#include "platform/path_text.h"

namespace ferncrest::platform {
namespace {

using linux_fs::Notices;
using linux_fs::UniqueFd;
using linux_fs::WatchTable;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kChangeEvents = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE |
                                   IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF |
                                   IN_EXCL_UNLINK;
constexpr uint32_t kAccessEvents = IN_ACCESS | IN_OPEN | IN_CLOSE_NOWRITE;
// How long a move-from waits for the move-to of the same rename.
constexpr auto kPairWait = std::chrono::milliseconds(50);
constexpr size_t kReadBuffer = size_t{64} * 1024;

WatchEvent event_of(WatchEventKind kind, std::string path) {
    return {kind, {std::move(path)}};
}

class LinuxFolderWatcher final : public FolderWatcher {
  public:
    LinuxFolderWatcher(UniqueFd inotify, UniqueFd wake, WatchCallback callback,
                       const WatchOptions& options)
        : inotify_(std::move(inotify)),
          wake_(std::move(wake)),
          callback_(std::move(callback)),
          table_(inotify_.get(), kChangeEvents | (options.report_access ? kAccessEvents : 0U),
                 options.max_watches) {}

    ~LinuxFolderWatcher() override {
        stopping_ = true;
        signal();
        if (thread_.joinable()) {
            thread_.join();
        }
    }

    LinuxFolderWatcher(const LinuxFolderWatcher&) = delete;
    LinuxFolderWatcher& operator=(const LinuxFolderWatcher&) = delete;

    // Starts the notification thread; 0 or an errno.
    int start() {
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error& failure) {
            return failure.code().value();
        }
        return 0;
    }

    Expected<void, FsError> watch(const std::string& path) override {
        const std::lock_guard lock(mutex_);
        const size_t before = outbox_.size();
        auto result = table_.add_root(path, outbox_);
        if (outbox_.size() != before) {
            signal();
        }
        return result;
    }

    Expected<void, FsError> unwatch(const std::string& path) override {
        const std::lock_guard lock(mutex_);
        if (!table_.remove_root(path)) {
            return linux_fs::failure(FsErrorKind::not_found);
        }
        return {};
    }

  private:
    struct PendingMove {
        uint32_t cookie = 0;
        int wd = -1;
        std::string path;
        bool is_directory = false;
        Clock::time_point deadline;
    };

    void signal() {
        const uint64_t one = 1;
        static_cast<void>(::write(wake_.get(), &one, sizeof(one)));
    }

    void run() {
        std::array<pollfd, 2> fds{{{inotify_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}}};
        while (!stopping_) {
            const int ready = ::poll(fds.data(), fds.size(), poll_timeout());
            if (ready < 0 && errno != EINTR) {
                // Nothing more can be watched: say so once, as lost events.
                callback_(WatchError{WatchErrorKind::other, errno, {}});
                return;
            }
            if ((fds[1].revents & POLLIN) != 0) {
                uint64_t count = 0;
                static_cast<void>(::read(wake_.get(), &count, sizeof(count)));
            }
            Notices notices;
            {
                const std::lock_guard lock(mutex_);
                if ((fds[0].revents & POLLIN) != 0) {
                    read_events();
                }
                settle_moves(Clock::now());
                notices.swap(outbox_);
            }
            for (const WatchNotice& notice : notices) {
                if (stopping_) {
                    return;
                }
                callback_(notice);
            }
        }
    }

    // Milliseconds until the oldest unpaired move-from is due, or -1 to wait for the next event.
    int poll_timeout() {
        const std::lock_guard lock(mutex_);
        if (pending_.empty()) {
            return -1;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            pending_.front().deadline - Clock::now());
        return static_cast<int>(std::max<int64_t>(left.count(), 0) + 1);
    }

    void read_events() {
        const ssize_t length = ::read(inotify_.get(), buffer_.data(), buffer_.size());
        if (length <= 0) {
            return;
        }
        const auto end = static_cast<size_t>(length);
        for (size_t offset = 0; offset + sizeof(inotify_event) <= end;) {
            inotify_event header{};
            std::memcpy(&header, buffer_.data() + offset, sizeof(header));
            const char* name = buffer_.data() + offset + sizeof(header);
            handle(header, std::string_view(name, ::strnlen(name, header.len)));
            offset += sizeof(header) + header.len;
        }
    }

    void handle(const inotify_event& event, std::string_view name) {
        if ((event.mask & IN_Q_OVERFLOW) != 0) {
            outbox_.emplace_back(WatchError{WatchErrorKind::overflow, 0, {}});
            pending_.clear();
            table_.resync(outbox_);
            return;
        }
        const std::string* folder = table_.folder_of(event.wd);
        if (folder == nullptr) {
            return;
        }
        if ((event.mask & IN_IGNORED) != 0) {
            table_.forget(event.wd, outbox_);
            return;
        }
        if ((event.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) != 0) {
            table_.folder_gone(event.wd, outbox_);
            return;
        }
        if (name.empty()) {
            return;  // the folder's own change, reported through its parent's watch
        }
        std::string path = join_path(*folder, name);
        const bool is_directory = (event.mask & IN_ISDIR) != 0;
        if ((event.mask & IN_MOVED_FROM) != 0) {
            pending_.push_back(
                {event.cookie, event.wd, std::move(path), is_directory, Clock::now() + kPairWait});
            return;
        }
        if ((event.mask & IN_MOVED_TO) != 0) {
            moved_to(event, name, std::move(path), is_directory);
            return;
        }
        if (!table_.reports(event.wd, name)) {
            return;
        }
        if ((event.mask & IN_CREATE) != 0) {
            outbox_.emplace_back(event_of(WatchEventKind::created, path));
            if (is_directory) {
                table_.add_subtree(event.wd, path, outbox_);
            }
        } else if ((event.mask & IN_DELETE) != 0) {
            outbox_.emplace_back(event_of(WatchEventKind::removed, std::move(path)));
        } else if ((event.mask & (IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE)) != 0) {
            outbox_.emplace_back(event_of(WatchEventKind::modified, std::move(path)));
        } else if ((event.mask & kAccessEvents) != 0) {
            outbox_.emplace_back(event_of(WatchEventKind::access, std::move(path)));
        }
    }

    void moved_to(const inotify_event& event, std::string_view name, std::string path,
                  bool is_directory) {
        const auto pair = std::find_if(pending_.begin(), pending_.end(), [&](const PendingMove& m) {
            return m.cookie == event.cookie;
        });
        const bool to_reported = table_.reports(event.wd, name);
        if (pair == pending_.end()) {
            if (to_reported) {
                outbox_.emplace_back(event_of(WatchEventKind::created, path));
            }
            if (is_directory) {
                table_.add_subtree(event.wd, path, outbox_);
            }
            return;
        }
        const PendingMove from = std::move(*pair);
        pending_.erase(pair);
        if (to_reported || reported(from)) {
            outbox_.emplace_back(WatchEvent{WatchEventKind::renamed, {from.path, path}});
        }
        if (is_directory) {
            table_.moved(from.wd, from.path, event.wd, path, outbox_);
        }
    }

    // Move-froms whose pair did not come in time went to a place nobody watches.
    void settle_moves(Clock::time_point now) {
        while (!pending_.empty() && pending_.front().deadline <= now) {
            const PendingMove from = std::move(pending_.front());
            pending_.erase(pending_.begin());
            if (reported(from)) {
                outbox_.emplace_back(event_of(WatchEventKind::removed, from.path));
            }
            if (from.is_directory) {
                table_.moved_away(from.wd, from.path, outbox_);
            }
        }
    }

    bool reported(const PendingMove& move) const {
        const std::string_view path = move.path;
        return table_.reports(move.wd, path.substr(path.rfind(kPathSeparator) + 1));
    }

    const UniqueFd inotify_;
    const UniqueFd wake_;
    const WatchCallback callback_;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    WatchTable table_;                  // guarded by mutex_
    Notices outbox_;                    // guarded by mutex_
    std::vector<PendingMove> pending_;  // guarded by mutex_, oldest first
    alignas(inotify_event) std::array<char, kReadBuffer> buffer_{};  // the thread's own
    std::thread thread_;
};

}  // namespace

Expected<std::unique_ptr<FolderWatcher>, FsError> create_folder_watcher(
    WatchCallback callback, const WatchOptions& options) {
    UniqueFd inotify(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!inotify.valid()) {
        return linux_fs::errno_failure(errno);
    }
    UniqueFd wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!wake.valid()) {
        return linux_fs::errno_failure(errno);
    }
    auto watcher = std::make_unique<LinuxFolderWatcher>(std::move(inotify), std::move(wake),
                                                        std::move(callback), options);
    if (const int error = watcher->start(); error != 0) {
        return linux_fs::errno_failure(error);
    }
    return std::unique_ptr<FolderWatcher>(std::move(watcher));
}

}  // namespace ferncrest::platform
