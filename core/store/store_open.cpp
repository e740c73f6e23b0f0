#include "core/store/store_open.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <optional>
#include <system_error>
#include <thread>

namespace ferncrest::core {
namespace {

constexpr int kPagesPerStep = 100;
constexpr auto kPauseBetweenSteps = std::chrono::milliseconds(5);

// Ends an online backup however the copy ends.
class BackupHandle {
  public:
    explicit BackupHandle(sqlite3_backup* backup) : backup_(backup) {}
    BackupHandle(const BackupHandle&) = delete;
    BackupHandle& operator=(const BackupHandle&) = delete;
    ~BackupHandle() { sqlite3_backup_finish(backup_); }
    sqlite3_backup* get() const { return backup_; }

  private:
    sqlite3_backup* backup_;
};

AppError io_error(const platform::FsError& error) {
    return map_io_error(std::error_code(error.system_code, std::generic_category()));
}

}  // namespace

Status write_partial_copy(const platform::FileSystem& files, Connection& source,
                          const std::string& partial_path, int open_flags) {
    auto copied = [&]() -> Status {
        FC_TRY(auto copy, Connection::open(partial_path, open_flags));
        return copy_database(source, copy);
    }();  // the copy is closed here, before anything is removed
    if (!copied) {
        remove_partial_copy(files, partial_path);
    }
    return copied;
}

Status publish_copy(const platform::FileSystem& files, const std::string& partial_path,
                    const std::string& path) {
    if (auto renamed = files.rename(partial_path, path); !renamed) {
        remove_partial_copy(files, partial_path);
        return fail(io_error(renamed.error()));
    }
    return {};
}

Status write_database_copy(const platform::FileSystem& files, Connection& source,
                           const std::string& path) {
    const std::string partial_path = path + ".partial";
    FC_TRY_VOID(write_partial_copy(files, source, partial_path,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE));
    return publish_copy(files, partial_path, path);
}

void remove_partial_copy(const platform::FileSystem& files, const std::string& path) {
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        (void)files.remove_file(path + suffix);
    }
}

AppError copy_busy_error() {
    return AppError::make("database_busy", "本地数据正忙，请稍后重试",
                          "Local data is busy. Please try again.");
}

Status copy_database(Connection& source, Connection& destination) {
    sqlite3_busy_timeout(destination.raw(), 0);
    sqlite3_backup* raw = sqlite3_backup_init(destination.raw(), "main", source.raw(), "main");
    if (raw == nullptr) {
        return fail(map_db_error(sqlite3_extended_errcode(destination.raw())));
    }
    const BackupHandle backup(raw);
    for (;;) {
        const int rc = sqlite3_backup_step(backup.get(), kPagesPerStep);
        const int primary = rc & 0xFF;
        if (rc == SQLITE_DONE) {
            return {};
        }
        if (rc == SQLITE_OK) {
            std::this_thread::sleep_for(kPauseBetweenSteps);
            continue;
        }
        if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) {
            return fail(copy_busy_error());
        }
        return fail(map_db_error(rc));
    }
}

}  // namespace ferncrest::core
