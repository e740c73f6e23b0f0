// The Linux file system: realpath(3), stat(2)/lstat(2), statx(2) with fstatfs(2) for the
// identity parts, and open(2)/rename(2)/unlink(2) for the rest.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "base/utf8.h"
#include "platform/file_system.h"
#include "platform/linux/system_facts.h"
#include "platform/linux/unique_fd.h"

namespace ferncrest::platform {
namespace {

using linux_fs::errno_failure;
using linux_fs::failure;
using linux_fs::has_nul;
using linux_fs::UniqueFd;

class LinuxFileSystem final : public FileSystem {
  public:
    FsResult<std::string> canonical_path(const std::string& path) const override {
        if (has_nul(path) || !base::is_valid_utf8(path)) {
            return failure(FsErrorKind::invalid_name);
        }
        std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                             &std::free);
        if (!resolved) {
            return errno_failure(errno);
        }
        std::string text(resolved.get());
        if (!base::is_valid_utf8(text)) {
            return failure(FsErrorKind::invalid_name);
        }
        return text;
    }

    FsResult<FileMetadata> metadata(const std::string& path, LinkMode mode) const override {
        if (has_nul(path)) {
            return failure(FsErrorKind::invalid_name);
        }
        struct stat st {};
        const int rc =
            mode == LinkMode::follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
        if (rc != 0) {
            return errno_failure(errno);
        }
        return linux_fs::metadata_from_stat(st);
    }

    FsResult<FileIdentityParts> identity(const std::string& path) const override {
        if (has_nul(path)) {
            return failure(FsErrorKind::invalid_name);
        }
        // One handle for both questions, so that they are asked of the same file.
        const int raw = ::open(path.c_str(), O_PATH | O_CLOEXEC);
        if (raw < 0) {
            return errno_failure(errno);
        }
        const UniqueFd fd(raw);
        struct statx sx {};
        if (::statx(fd.get(), "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, STATX_INO | STATX_BTIME,
                    &sx) != 0) {
            return failure(FsErrorKind::not_supported, errno);
        }
        struct statfs fs {};
        if (::fstatfs(fd.get(), &fs) != 0) {
            return failure(FsErrorKind::not_supported, errno);
        }
        const auto parts = linux_fs::identity_parts(sx, fs);
        if (!parts) {
            return failure(FsErrorKind::not_supported);
        }
        return *parts;
    }

    FsResult<std::string> read_prefix(const std::string& path, size_t size) const override {
        if (has_nul(path)) {
            return failure(FsErrorKind::invalid_name);
        }
        // O_NONBLOCK: opening a pipe with no writer, or a device, returns at once.
        const int raw = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (raw < 0) {
            return errno_failure(errno);
        }
        const UniqueFd fd(raw);
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0) {
            return errno_failure(errno);
        }
        if (!S_ISREG(st.st_mode)) {
            return failure(FsErrorKind::wrong_type);
        }
        std::string bytes(size, '\0');
        size_t filled = 0;
        while (filled < size) {
            const ssize_t got = ::read(fd.get(), bytes.data() + filled, size - filled);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                return errno_failure(errno);
            }
            if (got == 0) {
                break;
            }
            filled += static_cast<size_t>(got);
        }
        bytes.resize(filled);
        return bytes;
    }

    FsStatus create_directories(const std::string& path) const override {
        if (has_nul(path)) {
            return failure(FsErrorKind::invalid_name);
        }
        std::error_code error;
        std::filesystem::create_directories(path, error);
        if (error) {
            return errno_failure(error.value());
        }
        return {};
    }

    FsStatus rename(const std::string& from, const std::string& to) const override {
        if (has_nul(from) || has_nul(to)) {
            return failure(FsErrorKind::invalid_name);
        }
        if (::rename(from.c_str(), to.c_str()) != 0) {
            return errno_failure(errno);
        }
        return {};
    }

    FsStatus remove_file(const std::string& path) const override {
        if (has_nul(path)) {
            return failure(FsErrorKind::invalid_name);
        }
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
            return errno_failure(errno);
        }
        return {};
    }
};

}  // namespace

const FileSystem& system_file_system() {
    static const LinuxFileSystem instance;
    return instance;
}

}  // namespace ferncrest::platform
