// A FileSystem whose answers a test sets up by hand, for what a real Linux file system cannot be
// made to do (no birth times, refused access, ...). Paths it does not know answer not_found.
#pragma once

#include <atomic>
#include <map>
#include <string>

#include "platform/file_system.h"

namespace ferncrest::testing {

class FakeFileSystem final : public platform::FileSystem {
  public:
    struct Entry {
        std::string canonical;  // empty: the path itself
        platform::FileMetadata metadata;
        platform::FsResult<platform::FileIdentityParts> identity = platform::FileIdentityParts{};
    };

    void add(const std::string& path, Entry entry) { entries_[path] = std::move(entry); }
    // A folder whose canonical path is itself, with the given identity parts.
    void add_folder(const std::string& path, platform::FileIdentityParts parts) {
        Entry entry;
        entry.metadata.is_directory = true;
        entry.identity = parts;
        add(path, std::move(entry));
    }
    // How many questions the core has asked so far.
    int calls() const { return calls_.load(); }

    platform::FsResult<std::string> canonical_path(const std::string& path) const override {
        ++calls_;
        const Entry* entry = find(path);
        if (entry == nullptr)
            return missing();
        return entry->canonical.empty() ? path : entry->canonical;
    }
    platform::FsResult<platform::FileMetadata> metadata(const std::string& path,
                                                        platform::LinkMode) const override {
        ++calls_;
        const Entry* entry = find(path);
        if (entry == nullptr)
            return missing();
        return entry->metadata;
    }
    platform::FsResult<platform::FileIdentityParts> identity(
        const std::string& path) const override {
        ++calls_;
        const Entry* entry = find(path);
        if (entry == nullptr)
            return missing();
        return entry->identity;
    }

  private:
    static Unexpected<platform::FsError> missing() {
        return {platform::FsError{platform::FsErrorKind::not_found, 2}};
    }
    const Entry* find(const std::string& path) const {
        const auto it = entries_.find(path);
        return it == entries_.end() ? nullptr : &it->second;
    }

    std::map<std::string, Entry> entries_;
    mutable std::atomic<int> calls_{0};
};

}  // namespace ferncrest::testing
