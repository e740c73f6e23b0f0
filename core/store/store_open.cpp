#include "core/store/store_open.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>
#include <thread>

#include "base/uuid.h"
#include "core/locations/root_locator.h"
#include "core/store/migrations.h"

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

// The user_version of a database file that uses a rollback journal, read from its header; such
// a file would be switched to write-ahead logging by open_connection, so a version this program
// refuses is refused before that. Nothing for a missing file, a write-ahead-log database or a
// file that is not a database.
std::optional<uint32_t> rollback_journal_version(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::array<unsigned char, 100> header{};
    if (!file.read(reinterpret_cast<char*>(header.data()), header.size())) {
        return std::nullopt;
    }
    static constexpr char kMagic[] = "SQLite format 3";  // followed by its NUL
    if (!std::equal(std::begin(kMagic), std::end(kMagic), header.begin())) {
        return std::nullopt;
    }
    if (header[18] != 1 || header[19] != 1) {
        return std::nullopt;
    }
    return (static_cast<uint32_t>(header[60]) << 24) | (static_cast<uint32_t>(header[61]) << 16) |
           (static_cast<uint32_t>(header[62]) << 8) | static_cast<uint32_t>(header[63]);
}

Status create_parent_folder(const std::string& database_path) {
    const auto parent = std::filesystem::path(database_path).parent_path();
    if (parent.empty()) {
        return {};
    }
    std::error_code error;
    std::filesystem::create_directories(parent, error);
    if (error) {
        return fail(map_io_error(error));
    }
    return {};
}

// The copy of a version-1-to-10 database made before any migration step runs.
Status make_safety_copy(const Store& store, Connection& connection, uint32_t from_version) {
    const std::string name = "before-schema-" + std::to_string(from_version) + "-to-" +
                             std::to_string(kSchemaVersion) + "-" + base::new_uuid_v4() +
                             ".sqlite3";
    const std::string copy_path =
        (std::filesystem::path(database_directory(store)) / name).string();

    auto read = Transaction::begin(connection, Transaction::Kind::Deferred);
    if (!read) {
        return fail(std::move(read).error());
    }
    if (auto revision = read_setting(connection, "revision"); !revision) {
        return fail(std::move(revision).error());
    }
    auto copy = Connection::open(copy_path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (!copy) {
        return fail(std::move(copy).error());
    }
    return copy_database(connection, *copy);
    // The copy closes first, then the read transaction ends with ROLLBACK.
}

}  // namespace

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

Result<std::shared_ptr<Store>> open_store(const std::string& database_path,
                                          const platform::FileSystem& fs) {
    if (auto created = create_parent_folder(database_path); !created) {
        return fail(std::move(created).error());
    }
    auto store = std::make_shared<Store>(database_path, base::new_uuid_v4(), fs);

    if (const auto early = rollback_journal_version(database_path);
        early && *early > kSchemaVersion) {
        return fail(unsupported_data_version_error());
    }
    auto connection = open_connection(*store);
    if (!connection) {
        return fail(std::move(connection).error());
    }
    auto version = read_user_version(*connection);
    if (!version) {
        return fail(std::move(version).error());
    }
    if (*version >= 1 && *version < kSchemaVersion) {
        if (auto copied = make_safety_copy(*store, *connection, *version); !copied) {
            return fail(std::move(copied).error());
        }
    }
    if (auto migrated = migrate(*connection); !migrated) {
        return fail(std::move(migrated).error());
    }
    if (auto closed = connection->exec(
            "UPDATE scan_roots SET scan_state='partial_failure' WHERE scan_state='running'");
        !closed) {
        return fail(std::move(closed).error());
    }
    if (auto revalidated = revalidate_locators(*store); !revalidated) {
        return fail(std::move(revalidated).error());
    }
    return store;
}

}  // namespace ferncrest::core
