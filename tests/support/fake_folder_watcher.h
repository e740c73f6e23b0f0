// A FolderWatcher that a test drives by hand: it records what is watched, refuses the paths the
// test names, and delivers the notices the test hands it to the callback, on the test's thread.
#pragma once

#include <cerrno>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/folder_watcher.h"

namespace ferncrest::testing {

class FakeFolderWatcher final : public platform::FolderWatcher {
  public:
    explicit FakeFolderWatcher(platform::WatchCallback callback) : callback_(std::move(callback)) {}

    // watch() of `path` fails with `system_code` from now on.
    void refuse(const std::string& path, int system_code = ENOSPC) {
        const std::lock_guard lock(mutex_);
        refused_.insert_or_assign(path, system_code);
    }
    std::set<std::string> watched() const {
        const std::lock_guard lock(mutex_);
        return watched_;
    }
    void deliver(const platform::WatchNotice& notice) { callback_(notice); }

    Expected<void, platform::FsError> watch(const std::string& path) override {
        const std::lock_guard lock(mutex_);
        if (const auto it = refused_.find(path); it != refused_.end()) {
            return Unexpected<platform::FsError>{{platform::FsErrorKind::other, it->second}};
        }
        watched_.insert(path);
        return {};
    }
    Expected<void, platform::FsError> unwatch(const std::string& path) override {
        const std::lock_guard lock(mutex_);
        if (watched_.erase(path) == 0) {
            return Unexpected<platform::FsError>{{platform::FsErrorKind::not_found, 0}};
        }
        return {};
    }

  private:
    const platform::WatchCallback callback_;
    mutable std::mutex mutex_;
    std::map<std::string, int> refused_;
    std::set<std::string> watched_;
};

}  // namespace ferncrest::testing
