// Document markers on Linux. The object id is the user extended attribute
// "user.ferncrest.object_id" holding 16 random bytes, created with XATTR_CREATE so that two
// creators never overwrite each other.
//
// The path is opened once as a path handle without following a final link (O_PATH | O_NOFOLLOW);
// statx(2) and fstatfs(2) ask that handle. Only a regular file with one link is then opened for
// reading, through /proc/self/fd of that same handle, because attributes cannot be read through a
// path handle: the reading descriptor is the very file examined, and a fifo or a device is never
// opened.
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>

#include <cerrno>
#include <string>

#include "platform/document_marker.h"
#include "platform/linux/system_facts.h"
#include "platform/linux/unique_fd.h"

namespace ferncrest::platform {
namespace {

using linux_fs::errno_failure;
using linux_fs::failure;
using linux_fs::kind_of_mode;
using linux_fs::UniqueFd;

constexpr const char* kObjectIdAttribute = "user.ferncrest.object_id";
constexpr unsigned kStatxFields =
    STATX_TYPE | STATX_NLINK | STATX_INO | STATX_SIZE | STATX_MTIME | STATX_BTIME;

// The object id the file at `fd` carries; false with errno set when the attribute cannot be read.
bool read_object_id(int fd, FileMarker& marker) {
    ObjectId id{};
    const ssize_t length = ::fgetxattr(fd, kObjectIdAttribute, id.data(), id.size());
    if (length == static_cast<ssize_t>(id.size())) {
        marker.object_id_state = ObjectIdState::present;
        marker.object_id = id;
        return true;
    }
    if (length >= 0 || errno == ERANGE) {
        marker.object_id_state = ObjectIdState::wrong_size;
        return true;
    }
    if (errno == ENODATA) {
        marker.object_id_state = ObjectIdState::absent;
        return true;
    }
    if (errno == ENOTSUP) {
        marker.object_id_state = ObjectIdState::unsupported;
        return true;
    }
    return false;
}

// Gives the file at `fd` a new random object id; false with errno set on failure. Another
// creator that came first wins, and its id is read back.
bool create_object_id(int fd, FileMarker& marker) {
    ObjectId id{};
    if (::getrandom(id.data(), id.size(), 0) != static_cast<ssize_t>(id.size())) {
        return false;
    }
    if (::fsetxattr(fd, kObjectIdAttribute, id.data(), id.size(), XATTR_CREATE) == 0) {
        marker.object_id_state = ObjectIdState::present;
        marker.object_id = id;
        return true;
    }
    if (errno == EEXIST) {
        return read_object_id(fd, marker);
    }
    if (errno == ENOTSUP) {
        marker.object_id_state = ObjectIdState::unsupported;
        return true;
    }
    return false;
}

class LinuxDocumentMarkers final : public DocumentMarkers {
  public:
    FsResult<FileMarker> read(const std::string& path, ObjectIdMode mode) const override {
        if (linux_fs::has_nul(path)) {
            return failure(FsErrorKind::invalid_name);
        }
        const UniqueFd handle(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!handle.valid()) {
            return errno_failure(errno);
        }
        struct statx sx {};
        if (::statx(handle.get(), "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, kStatxFields, &sx) !=
            0) {
            return failure(FsErrorKind::not_supported, errno);
        }
        struct statfs fs {};
        if (::fstatfs(handle.get(), &fs) != 0) {
            return failure(FsErrorKind::not_supported, errno);
        }
        const auto identity = linux_fs::identity_parts(sx, fs);
        if (!identity || (sx.stx_mask & STATX_NLINK) == 0) {
            return failure(FsErrorKind::not_supported);
        }
        FileMarker marker;
        marker.kind = kind_of_mode(sx.stx_mode);
        marker.link_count = sx.stx_nlink;
        marker.identity = *identity;
        marker.size = sx.stx_size;
        marker.modified = FileTime{sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec};
        if (marker.kind != EntryKind::file || marker.link_count != 1) {
            return marker;
        }

        const std::string through_handle = "/proc/self/fd/" + std::to_string(handle.get());
        const UniqueFd file(::open(through_handle.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC));
        if (!file.valid()) {
            return errno_failure(errno);
        }
        if (!read_object_id(file.get(), marker)) {
            return errno_failure(errno);
        }
        if (mode == ObjectIdMode::create_absent &&
            marker.object_id_state == ObjectIdState::absent &&
            !create_object_id(file.get(), marker)) {
            return errno_failure(errno);
        }
        return marker;
    }
};

}  // namespace

const DocumentMarkers& system_document_markers() {
    static const LinuxDocumentMarkers instance;
    return instance;
}

}  // namespace ferncrest::platform
