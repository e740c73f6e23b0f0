// The Linux file system: realpath(3), stat(2)/lstat(2), statx(2) with fstatfs(2) for the
// identity parts, openat2(2) resolving no symbolic link for one look at an entry at its canonical
// path, and open(2)/rename(2)/unlink(2) for the rest.
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>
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

// An absolute path without "." or ".." components, repeated or trailing separators: the only
// form a canonical path takes.
bool in_canonical_form(std::string_view path) {
    // The empty test comes first because front() on an empty view is undefined. A relative path
    // such as "a/b" is refused here.
    if (path.empty() || path.front() != '/') {
        return false;
    }
    // The root "/" is exempt, since its only separator is both first and last.
    if (path.size() > 1 && path.back() == '/') {
        return false;
    }
    // Each pass starts with `at` on a separator and takes the text up to the next one, or to the
    // end when find() returns npos and min() clamps it. For "/a//b" the first pass gives "a" with
    // end 2; the second starts at 2, finds the separator at 3, and its empty component rejects the
    // path.
    for (size_t at = 0; at < path.size();) {
        const size_t end = std::min(path.find('/', at + 1), path.size());
        const std::string_view component = path.substr(at + 1, end - at - 1);
        // The size test lets "/" through, whose single component is empty.
        if ((component.empty() && path.size() > 1) || component == "." || component == "..") {
            return false;
        }
        at = end;
    }
    return true;
}

// `path` opened as a handle that only names the entry, resolving no symbolic link anywhere (the
// last component included): -1 with errno ELOOP when the path has one on the way.
int open_without_links(const std::string& path) {
    // Zeroing matters: the kernel refuses the call if `mode` is nonzero without a creating flag.
    open_how how{};
    how.flags = O_PATH | O_NOFOLLOW | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    return static_cast<int>(::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how));
}

class LinuxFileSystem final : public FileSystem {
  public:
    // An empty optional is a successful answer meaning the path is not canonical because of a
    // link, whereas a failure means the question could not be answered.
    FsResult<std::optional<CanonicalEntry>> canonical_entry(
        const std::string& path) const override {
        if (has_nul(path) || !base::is_valid_utf8(path)) {
            return failure(FsErrorKind::invalid_name);
        }
        // openat2 would accept "/a/../b" or a relative path, so opening one would not show that
        // the text is canonical. Such paths go to the base class instead.
        if (!in_canonical_form(path)) {
            return FileSystem::canonical_entry(path);
        }
        const int raw = open_without_links(path);
        if (raw < 0) {
            if (errno == ELOOP) {
                return std::optional<CanonicalEntry>();  // a link on the way
            }
            // A system call filter may answer EPERM for a call it does not allow, so that is
            // treated like a kernel without the call.
            if (errno == ENOSYS || errno == EPERM) {
                return FileSystem::canonical_entry(path);  // no openat2(2) here
            }
            return errno_failure(errno);
        }
        const UniqueFd fd(raw);
        struct statx sx {};
        if (::statx(fd.get(), "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT,
                    STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
            return errno_failure(errno);
        }
        // O_PATH with O_NOFOLLOW opens a final link itself even under RESOLVE_NO_SYMLINKS, so
        // ELOOP covers only links earlier in the path and this test is needed for the last
        // component.
        if (S_ISLNK(sx.stx_mode)) {
            return std::optional<CanonicalEntry>();  // a link at the end names somewhere else
        }
        CanonicalEntry entry;
        entry.metadata = linux_fs::metadata_from_statx(sx);
        struct statfs fs {};
        // The identity carries its own result: when it cannot be determined, the entry is still
        // returned with its metadata.
        if (::fstatfs(fd.get(), &fs) != 0) {
            entry.identity = failure(FsErrorKind::not_supported, errno);
        } else if (const auto parts = linux_fs::identity_parts(sx, fs)) {
            entry.identity = *parts;
        } else {
            entry.identity = failure(FsErrorKind::not_supported);
        }
        return std::optional<CanonicalEntry>(entry);
    }

    FsResult<std::string> canonical_path(const std::string& path) const override {
        if (has_nul(path) || !base::is_valid_utf8(path)) {
            return failure(FsErrorKind::invalid_name);
        }
        // Given a null buffer, realpath allocates the result with malloc, so the pointer must be
        // released with free and not delete.
        std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                             &std::free);
        if (!resolved) {
            return errno_failure(errno);
        }
        std::string text(resolved.get());
        // Link targets and parent folders can add bytes that were not in `path`, so valid input
        // does not guarantee valid output.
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
        // For a dangling link, stat fails with ENOENT while lstat describes the link itself.
        const int rc =
            mode == LinkMode::follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
        if (rc != 0) {
            return errno_failure(errno);
        }
        return linux_fs::metadata_from_stat(st);
    }

    // A final link is followed here, so the identity is that of its target, unlike in
    // canonical_entry.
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
        // The type is asked of the open descriptor, so the file checked is the file read. A pipe
        // or device that opened without blocking is turned away before any read.
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0) {
            return errno_failure(errno);
        }
        if (!S_ISREG(st.st_mode)) {
            return failure(FsErrorKind::wrong_type);
        }
        // The full `size` is allocated up front, however short the file is; a size of 0 skips the
        // loop and gives an empty string.
        std::string bytes(size, '\0');
        size_t filled = 0;
        // One read may return less than asked, so reading goes on until the buffer is full or the
        // file ends. With size 8 and a 5-byte file, the first read gives 5, the next gives 0, and
        // the result is cut to 5.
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
        // The error_code overload reports failure without throwing, and a directory that already
        // exists is not an error.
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
        // An existing file at `to` is replaced in one step. Moving between file systems fails with
        // EXDEV, as nothing is copied.
        if (::rename(from.c_str(), to.c_str()) != 0) {
            return errno_failure(errno);
        }
        return {};
    }

    FsStatus remove_file(const std::string& path) const override {
        if (has_nul(path)) {
            return failure(FsErrorKind::invalid_name);
        }
        // A file already absent counts as removed, so repeating the call succeeds. A link is
        // removed itself, not its target.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
            return errno_failure(errno);
        }
        return {};
    }
};

}  // namespace

const FileSystem& system_file_system() {
    // Built on the first call, with initialisation that is safe between threads. The class has no
    // data members, so callers can share the one instance.
    static const LinuxFileSystem instance;
    return instance;
}

}  // namespace ferncrest::platform
