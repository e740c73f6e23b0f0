// A FileSystem whose answers a test sets up by hand, for what a real Linux file system cannot be
// made to do (no birth times, refused access, ...). Paths it does not know answer not_found. Its
// changes (folders, renames, removals) only change its own table.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/file_system.h"

namespace ferncrest::testing {

class FakeFileSystem final : public platform::FileSystem {
  public:
    struct Entry {
        std::string canonical;  // empty: the path itself
        platform::FileMetadata metadata;
        platform::FsResult<platform::FileIdentityParts> identity = platform::FileIdentityParts{};
        std::string contents;  // of a regular file
    };

    void add(const std::string& path, Entry entry) {
        const std::lock_guard lock(mutex_);
        entries_[path] = std::move(entry);
    }
    // A folder whose canonical path is itself, with the given identity parts.
    void add_folder(const std::string& path, platform::FileIdentityParts parts) {
        Entry entry;
        entry.metadata.is_directory = true;
        entry.identity = parts;
        add(path, std::move(entry));
    }
    // How many questions and changes the core has asked for so far.
    int calls() const { return calls_.load(); }
    // Runs `hook` before every later question (not under the fake's own lock), to make
    // something happen in the middle of an operation.
    void on_question(std::function<void()> hook) { hook_ = std::move(hook); }

    platform::FsResult<std::string> canonical_path(const std::string& path) const override {
        const auto entry = find(path);
        if (!entry)
            return missing();
        return entry->canonical.empty() ? path : entry->canonical;
    }
    platform::FsResult<platform::FileMetadata> metadata(const std::string& path,
                                                        platform::LinkMode) const override {
        const auto entry = find(path);
        if (!entry)
            return missing();
        return entry->metadata;
    }
    platform::FsResult<platform::FileIdentityParts> identity(
        const std::string& path) const override {
        const auto entry = find(path);
        if (!entry)
            return missing();
        return entry->identity;
    }
    platform::FsResult<std::string> read_prefix(const std::string& path,
                                                size_t size) const override {
        const auto entry = find(path);
        if (!entry)
            return missing();
        if (!entry->metadata.is_regular)
            return Unexpected<platform::FsError>{{platform::FsErrorKind::wrong_type, 0}};
        return entry->contents.substr(0, size);
    }
    platform::FsStatus create_directories(const std::string& path) const override {
        ++calls_;
        const std::lock_guard lock(mutex_);
        entries_[path].metadata.is_directory = true;
        return {};
    }
    platform::FsStatus rename(const std::string& from, const std::string& to) const override {
        ++calls_;
        const std::lock_guard lock(mutex_);
        const auto it = entries_.find(from);
        if (it == entries_.end())
            return missing();
        entries_[to] = std::move(it->second);
        entries_.erase(from);
        return {};
    }
    platform::FsStatus remove_file(const std::string& path) const override {
        ++calls_;
        const std::lock_guard lock(mutex_);
        entries_.erase(path);
        return {};
    }

  private:
    static Unexpected<platform::FsError> missing() {
        return {platform::FsError{platform::FsErrorKind::not_found, 2}};
    }
    std::optional<Entry> find(const std::string& path) const {
        ++calls_;
        if (hook_)
            hook_();
        const std::lock_guard lock(mutex_);
        const auto it = entries_.find(path);
        if (it == entries_.end())
            return std::nullopt;
        return it->second;
    }

    mutable std::mutex mutex_;
    mutable std::map<std::string, Entry> entries_;
    mutable std::atomic<int> calls_{0};
    std::function<void()> hook_;
};

}  // namespace ferncrest::testing
