// The system's file system with two things a test can make happen in the middle of an
// operation: an action run right before a chosen question about a path (its canonical path, its
// metadata or its identity), and metadata answers scripted for a path, for what the file system
// cannot be made to answer at that moment.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "platform/file_system.h"

namespace ferncrest::testing {

class HookedFileSystem final : public platform::FileSystem {
  public:
    enum class Question { any, canonical_path, metadata, identity };

    // Runs `action` right before the `nth` question of the kind `kind` about `path` from now on
    // (1 = the next one); questions about other paths, or of another kind, are not counted.
    void before_question(const std::string& path, int nth, std::function<void()> action,
                         Question kind = Question::any) {
        const std::lock_guard lock(mutex_);
        hooks_[path] = Hook{nth, std::move(action), kind, 0};
    }
    // How many questions counted for `path` were asked since before_question for it (or the
    // start).
    int questions(const std::string& path) const {
        const std::lock_guard lock(mutex_);
        const auto it = hooks_.find(path);
        return it == hooks_.end() ? 0 : it->second.seen;
    }
    // Answers every later metadata question about `path` with `answer`.
    void script_metadata(const std::string& path,
                         platform::FsResult<platform::FileMetadata> answer) {
        const std::lock_guard lock(mutex_);
        scripted_.insert_or_assign(path, std::move(answer));
    }

    platform::FsResult<std::string> canonical_path(const std::string& path) const override {
        asked(path, Question::canonical_path);
        return inner_.canonical_path(path);
    }
    platform::FsResult<platform::FileMetadata> metadata(const std::string& path,
                                                        platform::LinkMode mode) const override {
        asked(path, Question::metadata);
        {
            const std::lock_guard lock(mutex_);
            if (const auto it = scripted_.find(path); it != scripted_.end()) {
                return it->second;
            }
        }
        return inner_.metadata(path, mode);
    }
    platform::FsResult<platform::FileIdentityParts> identity(
        const std::string& path) const override {
        asked(path, Question::identity);
        return inner_.identity(path);
    }
    platform::FsResult<std::string> read_prefix(const std::string& path,
                                                size_t size) const override {
        return inner_.read_prefix(path, size);
    }
    platform::FsStatus create_directories(const std::string& path) const override {
        return inner_.create_directories(path);
    }
    platform::FsStatus rename(const std::string& from, const std::string& to) const override {
        return inner_.rename(from, to);
    }
    platform::FsStatus remove_file(const std::string& path) const override {
        return inner_.remove_file(path);
    }

  private:
    struct Hook {
        int nth = 0;
        std::function<void()> action;
        Question kind = Question::any;
        int seen = 0;
    };

    // Counts a question about `path` and runs the action due before it, outside the lock.
    void asked(const std::string& path, Question kind) const {
        std::function<void()> action;
        {
            const std::lock_guard lock(mutex_);
            Hook& hook = hooks_[path];
            if (hook.kind != Question::any && hook.kind != kind) {
                return;
            }
            if (++hook.seen == hook.nth) {
                action = hook.action;
            }
        }
        if (action) {
            action();
        }
    }

    const platform::FileSystem& inner_ = platform::system_file_system();
    mutable std::mutex mutex_;
    mutable std::map<std::string, Hook> hooks_;
    std::map<std::string, platform::FsResult<platform::FileMetadata>> scripted_;
};

}  // namespace ferncrest::testing
