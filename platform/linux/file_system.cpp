// The Linux file system: realpath(3), stat(2)/lstat(2), and statx(2) with fstatfs(2) for the
// identity parts.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/utf8.h"
#include "platform/file_system.h"

namespace ferncrest::platform {
namespace {

// Seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t kEpochDeltaSeconds = 11'644'473'600;
constexpr int64_t kTicksPerSecond = 10'000'000;

FsError error_from_errno(int code) {
    switch (code) {
        case ENOENT:
        case ENOTDIR:
            return {FsErrorKind::not_found, code};
        case EACCES:
        case EPERM:
            return {FsErrorKind::access_denied, code};
        case EILSEQ:
            return {FsErrorKind::invalid_name, code};
        case ENOSYS:
        case EOPNOTSUPP:
            return {FsErrorKind::not_supported, code};
        default:
            return {FsErrorKind::other, code};
    }
}

Unexpected<FsError> failure(FsErrorKind kind, int code = 0) {
    return {FsError{kind, code}};
}

// A path that cannot reach the system as it is (an embedded NUL would cut it short).
bool has_nul(const std::string& path) {
    return path.find('\0') != std::string::npos;
}

// Closes a file descriptor when it goes out of scope.
class UniqueFd {
  public:
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int get() const { return fd_; }

  private:
    int fd_;
};

// Birth time as signed 100-ns ticks since 1601; nullopt when it does not fit in 64 bits.
std::optional<int64_t> ticks_since_1601(int64_t seconds, uint32_t nanoseconds) {
    int64_t ticks = 0;
    if (__builtin_add_overflow(seconds, kEpochDeltaSeconds, &ticks) ||
        __builtin_mul_overflow(ticks, kTicksPerSecond, &ticks) ||
        __builtin_add_overflow(ticks, static_cast<int64_t>(nanoseconds / 100), &ticks)) {
        return std::nullopt;
    }
    return ticks;
}

uint64_t volume_of(const struct statfs& fs, const struct statx& sx) {
    uint32_t halves[2];
    static_assert(sizeof(halves) == sizeof(fs.f_fsid));
    std::memcpy(halves, &fs.f_fsid, sizeof(halves));
    const uint64_t fsid =
        static_cast<uint64_t>(halves[0]) | (static_cast<uint64_t>(halves[1]) << 32);
    if (fsid != 0) {
        return fsid;
    }
    return static_cast<uint64_t>(makedev(sx.stx_dev_major, sx.stx_dev_minor));
}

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
        FileMetadata out;
        out.size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
        out.modified = FileTime{static_cast<int64_t>(st.st_mtim.tv_sec),
                                static_cast<int64_t>(st.st_mtim.tv_nsec)};
        out.is_directory = S_ISDIR(st.st_mode);
        out.is_regular = S_ISREG(st.st_mode);
        out.is_link = S_ISLNK(st.st_mode);
        return out;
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
        if ((sx.stx_mask & STATX_INO) == 0 || (sx.stx_mask & STATX_BTIME) == 0) {
            return failure(FsErrorKind::not_supported);
        }
        const auto ticks = ticks_since_1601(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec);
        if (!ticks) {
            return failure(FsErrorKind::not_supported);
        }
        FileIdentityParts parts;
        parts.volume = volume_of(fs, sx);
        for (size_t i = 0; i < 8; ++i) {
            parts.file_id[i] = static_cast<uint8_t>((sx.stx_ino >> (8 * i)) & 0xFF);
        }
        parts.creation_ticks = *ticks;
        return parts;
    }
};

}  // namespace

const FileSystem& system_file_system() {
    static const LinuxFileSystem instance;
    return instance;
}

}  // namespace ferncrest::platform
