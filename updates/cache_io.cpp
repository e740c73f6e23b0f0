/*
 * Wraps the system's file calls so that a failure comes back as an error code or in an IoResult,
 * and descriptors close with their owner. The atomic store draws a random name, creates that file
 * exclusively, writes, flushes and closes it, and then renames it over the target, so the target's
 * name switches only after the content has been flushed. System errors travel through errno, which
 * a later call may overwrite, so they are captured right after the call that failed.
 */
#include "updates/cache_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <memory>

namespace ferncrest::updates {
namespace {

constexpr std::string_view kNameAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kTemporaryNameAttempts = 65'536;

// Lets unique_ptr own a DIR. The deleter runs for a non-null pointer only, so a failed opendir
// closes nothing.
struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    // Without this test, a self-assignment would close the descriptor and leave the object empty.
    if (this != &other) {
        (void)close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

UniqueFd::~UniqueFd() {
    (void)close();
}

std::error_code UniqueFd::close() {
    if (fd_ < 0) {
        return {};
    }
    // The member is cleared before close(2), so the descriptor is given up whatever the result,
    // and a second call or the destructor does nothing. EINTR counts as closed: Linux has released
    // the number by then, and a retry could close a file that another thread has just opened under
    // it.
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0 && errno != EINTR) {
        return last_system_error();
    }
    return {};
}

IoResult<std::string> random_name(std::string_view prefix, size_t count) {
    std::string name(prefix);
    const size_t wanted = prefix.size() + count;
    // Bytes of 248 and above are dropped, so a batch of 16 may yield too few characters and
    // another is drawn. Byte 62 gives index 0, "A", and byte 247 gives index 61, "9".
    while (name.size() < wanted) {
        std::array<unsigned char, 16> bytes{};
        const ssize_t got = ::getrandom(bytes.data(), bytes.size(), 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return unexpected(last_system_error());
        }
        for (ssize_t i = 0; i < got && name.size() < wanted; ++i) {
            const unsigned char byte = bytes[static_cast<size_t>(i)];
            if (byte < 248) {  // 248 = 4 × 62: keeps the draw uniform
                name += kNameAlphabet[byte % kNameAlphabet.size()];
            }
        }
    }
    return name;
}

std::error_code last_system_error() {
    return {errno, std::system_category()};
}

bool is_not_found(const std::error_code& error) {
    return error == std::errc::no_such_file_or_directory;
}

IoResult<uint64_t> file_length(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return unexpected(last_system_error());
    }
    return static_cast<uint64_t>(info.st_size);
}

IoResult<std::string> read_whole_file(const std::filesystem::path& path, uint64_t limit) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        return unexpected(last_system_error());
    }
    struct stat info {};
    // The open descriptor is examined, not the path, so type and size belong to the very file
    // being read even if the path is replaced meanwhile.
    if (::fstat(fd.get(), &info) != 0) {
        return unexpected(last_system_error());
    }
    if (!S_ISREG(info.st_mode)) {
        return unexpected(std::make_error_code(std::errc::invalid_argument));
    }
    const auto size = static_cast<uint64_t>(info.st_size);
    if (size > limit) {
        return unexpected(std::make_error_code(std::errc::file_too_large));
    }
    std::string content(size, '\0');
    size_t done = 0;
    // The size of `content` is the room available and `done` the part filled. A full buffer grows
    // by up to 65,536 bytes but not past the limit; at the limit, a read of one byte tells the end
    // of the file from a file that is too large. For a file of 100 bytes and a limit of 1,000:
    // read 100, grow to 1,000, read 0, stop.
    while (true) {
        if (done == content.size()) {
            // The file may have grown since fstat: read on, up to the limit.
            if (content.size() >= limit) {
                char extra = 0;
                const ssize_t more = ::read(fd.get(), &extra, 1);
                if (more > 0) {
                    return unexpected(std::make_error_code(std::errc::file_too_large));
                }
                if (more < 0 && errno == EINTR) {
                    continue;
                }
                if (more < 0) {
                    return unexpected(last_system_error());
                }
                break;
            }
            content.resize(std::min<uint64_t>(limit, content.size() + 65'536));
        }
        const ssize_t got = ::read(fd.get(), content.data() + done, content.size() - done);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return unexpected(last_system_error());
        }
        if (got == 0) {
            break;
        }
        done += static_cast<size_t>(got);
    }
    // Cuts off the zero bytes of room that was never filled, whether from growing the buffer or
    // from a file that shrank.
    content.resize(done);
    return content;
}

std::error_code write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
        if (wrote < 0) {
            if (errno == EINTR) {
                continue;
            }
            return last_system_error();
        }
        bytes.remove_prefix(static_cast<size_t>(wrote));
    }
    return {};
}

std::error_code write_file_atomic(const std::filesystem::path& target, std::string_view content,
                                  unsigned mode) {
    const std::filesystem::path folder = target.parent_path();
    std::filesystem::path temporary;
    UniqueFd fd;
    for (int attempt = 0; attempt < kTemporaryNameAttempts && !fd; ++attempt) {
        auto name = random_name(".tmp", 6);
        if (!name) {
            return name.error();
        }
        temporary = folder / *name;
        fd = UniqueFd(
            ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
        // EEXIST only means that the name is taken, so another one is drawn; any other error ends
        // the store at once.
        if (!fd && errno != EEXIST) {
            return last_system_error();
        }
    }
    if (!fd) {
        return std::make_error_code(std::errc::file_exists);
    }
    std::error_code failure = write_all(fd.get(), content);
    if (!failure && ::fsync(fd.get()) != 0) {
        failure = last_system_error();
    }
    // Closing comes before the rename because a write error may be reported only at close, and the
    // target must not be replaced then.
    if (!failure) {
        failure = fd.close();
    }
    if (!failure && ::rename(temporary.c_str(), target.c_str()) != 0) {
        failure = last_system_error();
    }
    // The first error is already saved, so the cleanup calls cannot change what is returned.
    // Closing again does nothing if the descriptor is gone.
    if (failure) {
        (void)fd.close();
        ::unlink(temporary.c_str());  // a failure here is ignored: the write failed already
    }
    return failure;
}

std::error_code remove_file(const std::filesystem::path& path) {
    if (::unlink(path.c_str()) != 0) {
        return last_system_error();
    }
    return {};
}

IoResult<std::vector<std::string>> list_folder(const std::filesystem::path& folder) {
    std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
    if (!dir) {
        return unexpected(last_system_error());
    }
    std::vector<std::string> names;
    while (true) {
        // A null from readdir means either the end or an error, and the end leaves errno
        // untouched. Clearing it before each call tells the two apart.
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) {
            if (errno != 0) {
                return unexpected(last_system_error());
            }
            return names;
        }
        // The entry's name may be overwritten by the next readdir, so a copy goes into the list.
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") {
            names.emplace_back(name);
        }
    }
}

std::error_code create_folders(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    return error;
}

std::error_code sync_folder(const std::filesystem::path& folder) {
    // A folder can be opened for reading only, which is enough for fsync. O_DIRECTORY makes a path
    // that names a regular file fail here.
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) {
        return last_system_error();
    }
    if (::fsync(fd.get()) != 0) {
        return last_system_error();
    }
    return fd.close();
}

}  // namespace ferncrest::updates
