// The Linux file system: realpath(3), stat(2)/lstat(2), and statx(2) with fstatfs(2) for the
// identity parts.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/utf8.h"
#include "platform/file_system.h"
#include "platform/linux/system_facts.h"
#include "platform/linux/unique_fd.h"

namespace ferncrest::platform {
namespace {

using linux_fs::error_from_errno;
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
            return Unexpected<FsError>{error_from_errno(errno)};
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
            return Unexpected<FsError>{error_from_errno(errno)};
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
            return Unexpected<FsError>{error_from_errno(errno)};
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
};

}  // namespace

const FileSystem& system_file_system() {
    static const LinuxFileSystem instance;
    return instance;
}

}  // namespace ferncrest::platform
