// One instance per data folder where there is no session bus to tell: an exclusive lock on
// "ferncrest.lock" in the application's data folder, held until the process ends.
#pragma once

#include <string>
#include <string_view>

#include "base/expected.h"

namespace ferncrest::shell {

inline constexpr std::string_view kLockFileName = "ferncrest.lock";

class InstanceLock {
  public:
    enum class Failure {
        held,         // another process holds the lock
        unavailable,  // the folder or the lock file cannot be made or opened
    };

    // Makes the folder when it is missing, then takes the lock without waiting.
    static Expected<InstanceLock, Failure> acquire(const std::string& folder);

    InstanceLock(InstanceLock&& other) noexcept;
    InstanceLock& operator=(InstanceLock&&) = delete;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    ~InstanceLock();

  private:
    explicit InstanceLock(int fd) : fd_(fd) {}
    int fd_;
};

// The message of a refused second start, in Chinese and English, one line each.
std::string already_running_text(std::string_view folder);

}  // namespace ferncrest::shell
