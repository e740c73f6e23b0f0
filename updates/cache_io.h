// The file operations of the update cache: whole-file reads with a size bound, the atomic store
// of a small file (temporary name, flush, one rename), removal and listing. Failures carry the
// system's error so callers can tell a missing file from any other failure.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "base/expected.h"

namespace ferncrest::updates {

// An owned file descriptor, closed when it goes.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd();

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Closes now and reports the failure of close(2).
    std::error_code close();

  private:
    int fd_ = -1;
};

template <class T>
using IoResult = Expected<T, std::error_code>;

std::error_code last_system_error();
bool is_not_found(const std::error_code& error);

// Size of the file at `path` (links followed).
IoResult<uint64_t> file_length(const std::filesystem::path& path);

// The whole content of the file. A file larger than `limit` bytes is refused with EFBIG before
// anything is read.
IoResult<std::string> read_whole_file(const std::filesystem::path& path, uint64_t limit);

// Writes `bytes` to all of `fd`, going on after short writes.
std::error_code write_all(int fd, std::string_view bytes);

// Stores `content` at `target` atomically: a new file ".tmp" + 6 random letters and digits in
// the target's folder (created exclusively with `mode` less the umask, up to 65,536 names
// tried), written, flushed to disk and renamed over the target in one step. On any failure the
// temporary file is removed and the target is left as it was.
std::error_code write_file_atomic(const std::filesystem::path& target, std::string_view content,
                                  unsigned mode = 0644);

// `prefix` followed by `count` letters and digits drawn from the system's random source.
IoResult<std::string> random_name(std::string_view prefix, size_t count);

// Removes the file; a missing file is a failure like any other (callers decide).
std::error_code remove_file(const std::filesystem::path& path);

// Names of the entries of `folder` ("." and ".." left out).
IoResult<std::vector<std::string>> list_folder(const std::filesystem::path& folder);

// Creates `folder` with every missing parent.
std::error_code create_folders(const std::filesystem::path& folder);

// Flushes a folder's entries (after a rename into it) to disk.
std::error_code sync_folder(const std::filesystem::path& folder);

}  // namespace ferncrest::updates
