/*
 * Makes the data folder, opens the lock file in it and takes an flock on the descriptor. The
 * InstanceLock returned owns that descriptor, and closing it gives the folder up. The lock file
 * stays on disk, so its presence alone says nothing about a running instance.
 */
#include "shell/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

namespace ferncrest::shell {

Expected<InstanceLock, InstanceLock::Failure> InstanceLock::acquire(const std::string& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        return unexpected(Failure::unavailable);
    }
    const std::string path = (std::filesystem::path(folder) / kLockFileName).string();
    // O_CLOEXEC keeps the descriptor out of programs started with exec, where an inherited copy
    // would hold the lock after this process ends.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) {
        return unexpected(Failure::unavailable);
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return unexpected(Failure::unavailable);
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved first because close may overwrite errno.
        int cause = errno;
        ::close(fd);
        return unexpected(cause == EWOULDBLOCK ? Failure::held : Failure::unavailable);
    }
    return InstanceLock(fd);
}

// The source is left with -1, so its destructor closes nothing.
InstanceLock::InstanceLock(InstanceLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

InstanceLock::~InstanceLock() {
    if (fd_ >= 0) {
        ::close(fd_);  // releases the lock
    }
}

std::string already_running_text(std::string_view folder) {
    const std::string shown(folder);
    return "FernCrest 已在运行：数据文件夹 " + shown + " 正被另一个实例使用。\n" +
           "FernCrest is already running: another instance is using the data folder " + shown +
           ".\n";
}

}  // namespace ferncrest::shell
