// DocumentMarkers whose answers a test sets up by path, for what a real file system cannot be
// made to give (no user attributes, a read failing between two steps). Asking to create an object
// id for a regular file with one link and none yet gives it a new one (1, 2, ... in its first
// byte) and keeps it. Paths not set answer not_found.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "platform/document_marker.h"

namespace ferncrest::testing {

class ScriptedMarkers final : public platform::DocumentMarkers {
  public:
    // A regular file with one link, no object id and the given identity parts.
    static platform::FileMarker file(uint64_t inode, int64_t creation_ticks = 1) {
        platform::FileMarker marker;
        marker.link_count = 1;
        marker.identity.volume = 7;
        for (size_t i = 0; i < 8; ++i) {
            marker.identity.file_id[i] = static_cast<uint8_t>((inode >> (8 * i)) & 0xFF);
        }
        marker.identity.creation_ticks = creation_ticks;
        marker.object_id_state = platform::ObjectIdState::absent;
        return marker;
    }

    void set(const std::string& path, const platform::FsResult<platform::FileMarker>& answer) {
        const std::lock_guard lock(mutex_);
        answers_.insert_or_assign(path, answer);
    }
    void remove(const std::string& path) {
        const std::lock_guard lock(mutex_);
        answers_.erase(path);
    }
    int created() const {
        const std::lock_guard lock(mutex_);
        return created_;
    }

    platform::FsResult<platform::FileMarker> read(const std::string& path,
                                                  platform::ObjectIdMode mode) const override {
        const std::lock_guard lock(mutex_);
        const auto it = answers_.find(path);
        if (it == answers_.end()) {
            return Unexpected<platform::FsError>{{platform::FsErrorKind::not_found, 2}};
        }
        if (mode == platform::ObjectIdMode::create_absent && it->second) {
            platform::FileMarker& marker = *it->second;
            if (marker.kind == platform::EntryKind::file && marker.link_count == 1 &&
                marker.object_id_state == platform::ObjectIdState::absent) {
                marker.object_id_state = platform::ObjectIdState::present;
                marker.object_id = platform::ObjectId{static_cast<uint8_t>(++created_)};
            }
        }
        return it->second;
    }

  private:
    mutable std::mutex mutex_;
    mutable std::map<std::string, platform::FsResult<platform::FileMarker>> answers_;
    mutable int created_ = 0;
};

}  // namespace ferncrest::testing
