/*
 * Turns raw Linux answers into the platform's own types: errno values into FsError, modes and stat
 * or statx records into metadata, and a statx and statfs pair into a file identity. The
 * conversions keep no state and make no system call, so the caller has to fetch the records first.
 * An identity is all or nothing: a missing inode or birth time, or a tick count that does not fit,
 * gives nullopt and not a partly filled result.
 */
#include "platform/linux/system_facts.h"

#include <sys/sysmacros.h>

#include <cerrno>
#include <cstring>

namespace ferncrest::platform::linux_fs {
namespace {

// Seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t kEpochDeltaSeconds = 11'644'473'600;
constexpr int64_t kTicksPerSecond = 10'000'000;

// Birth time as signed 100-ns ticks since 1601; nullopt when it does not fit in 64 bits.
std::optional<int64_t> ticks_since_1601(int64_t seconds, uint32_t nanoseconds) {
    int64_t ticks = 0;
    // Each step is checked, so a birth time far out of range ends as nullopt and not as a wrapped
    // number. At 1970 plus 250 ns the result is 116,444,736,000,000,000 + 2, the odd 50 ns being
    // cut off.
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
    // An all-zero f_fsid does not tell volumes apart, so the device number is used instead.
    if (fsid != 0) {
        return fsid;
    }
    return static_cast<uint64_t>(makedev(sx.stx_dev_major, sx.stx_dev_minor));
}

}  // namespace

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

EntryKind kind_of_mode(mode_t mode) {
    if (S_ISREG(mode)) {
        return EntryKind::file;
    }
    if (S_ISDIR(mode)) {
        return EntryKind::directory;
    }
    if (S_ISLNK(mode)) {
        return EntryKind::link;
    }
    return EntryKind::other;
}

FileMetadata metadata_from_stat(const struct stat& st) {
    FileMetadata out;
    // st_size is signed; a negative one becomes 0 and not a huge unsigned size.
    out.size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
    out.modified =
        FileTime{static_cast<int64_t>(st.st_mtim.tv_sec), static_cast<int64_t>(st.st_mtim.tv_nsec)};
    out.is_directory = S_ISDIR(st.st_mode);
    out.is_regular = S_ISREG(st.st_mode);
    out.is_link = S_ISLNK(st.st_mode);
    return out;
}

FileMetadata metadata_from_statx(const struct statx& sx) {
    FileMetadata out;
    out.size = sx.stx_size;
    out.modified = FileTime{static_cast<int64_t>(sx.stx_mtime.tv_sec),
                            static_cast<int64_t>(sx.stx_mtime.tv_nsec)};
    out.is_directory = S_ISDIR(sx.stx_mode);
    out.is_regular = S_ISREG(sx.stx_mode);
    out.is_link = S_ISLNK(sx.stx_mode);
    return out;
}

std::optional<FileIdentityParts> identity_parts(const struct statx& sx, const struct statfs& fs) {
    // statx can succeed without filling every requested field; only stx_mask tells a real birth
    // time from an unset one.
    if ((sx.stx_mask & STATX_INO) == 0 || (sx.stx_mask & STATX_BTIME) == 0) {
        return std::nullopt;
    }
    const auto ticks = ticks_since_1601(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec);
    if (!ticks) {
        return std::nullopt;
    }
    FileIdentityParts parts;
    parts.volume = volume_of(fs, sx);
    // Stores the inode lowest byte first whatever the machine's byte order: 0x0102 gives 0x02,
    // 0x01, then six zeros.
    for (size_t i = 0; i < 8; ++i) {
        parts.file_id[i] = static_cast<uint8_t>((sx.stx_ino >> (8 * i)) & 0xFF);
    }
    parts.creation_ticks = *ticks;
    return parts;
}

}  // namespace ferncrest::platform::linux_fs
