#include "core/library/open_store.h"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <optional>
#include <system_error>

#include "core/library/root_locator.h"
#include "core/store/migrations.h"
#include "core/store/store_open.h"

namespace ferncrest::core {
namespace {

constexpr size_t kHeaderSize = 100;

AppError io_error(const platform::FsError& error) {
    return map_io_error(std::error_code(error.system_code, std::generic_category()));
}

// The user_version of a database file that uses a rollback journal, read from its header as
// the signed 32-bit value SQLite stores; such a file would be switched to write-ahead logging by
// open_connection, so a version this program refuses is refused before that. Nothing for a
// missing file, a write-ahead-log database or a file that is not a database. Anything at the
// path but a regular file (a folder, a pipe, a device) is a database_error: it is never opened.
Result<std::optional<int32_t>> rollback_journal_version(const platform::FileSystem& files,
                                                        const std::string& path) {
    auto header = files.read_prefix(path, kHeaderSize);
    if (!header) {
        if (header.error().kind == platform::FsErrorKind::not_found) {
            return std::optional<int32_t>();
        }
        return fail(database_error());
    }
    static constexpr char kMagic[] = "SQLite format 3";  // followed by its NUL
    if (header->size() < kHeaderSize ||
        !std::equal(std::begin(kMagic), std::end(kMagic), header->begin())) {
        return std::optional<int32_t>();
    }
    const auto byte = [&](size_t at) { return static_cast<uint32_t>((*header)[at] & 0xFF); };
    if (byte(18) != 1 || byte(19) != 1) {
        return std::optional<int32_t>();
    }
    const uint32_t bits = (byte(60) << 24) | (byte(61) << 16) | (byte(62) << 8) | byte(63);
    return std::optional<int32_t>(static_cast<int32_t>(bits));
}

// Refuses, before the file is touched, a rollback-journal database whose version is outside
// 0 to 4,294,967,295 (database_error, as reading it later would) or newer than this program.
Status check_early_version(const platform::FileSystem& files, const std::string& path) {
    FC_TRY(const auto early, rollback_journal_version(files, path));
    if (early && *early < 0) {
        return fail(database_error());
    }
    if (early && static_cast<uint32_t>(*early) > kSchemaVersion) {
        return fail(unsupported_data_version_error());
    }
    return {};
}

Status create_parent_folder(const platform::FileSystem& files, const std::string& database_path) {
    const auto parent = std::filesystem::path(database_path).parent_path();
    if (parent.empty()) {
        return {};
    }
    if (auto created = files.create_directories(parent.string()); !created) {
        return fail(io_error(created.error()));
    }
    return {};
}

// The copy of a version-1-to-10 database made before any migration step runs.
Status make_safety_copy(const Store& store, Connection& connection, uint32_t from_version) {
    const platform::Services& platform = store.platform();
    const std::string name = "before-schema-" + std::to_string(from_version) + "-to-" +
                             std::to_string(kSchemaVersion) + "-" + platform.ids.new_uuid() +
                             ".sqlite3";
    const std::string copy_path =
        (std::filesystem::path(database_directory(store)) / name).string();

    FC_TRY(const auto read, Transaction::begin(connection, Transaction::Kind::Deferred));
    FC_TRY(const uint32_t revision, read_setting(connection, "revision"));
    (void)revision;  // a database without its counters is not copied
    return write_database_copy(platform.files, connection, copy_path);
    // The read transaction ends with ROLLBACK.
}

}  // namespace

Result<std::shared_ptr<Store>> open_store(const std::string& database_path,
                                          const platform::Services& platform) {
    FC_TRY_VOID(create_parent_folder(platform.files, database_path));
    auto store = std::make_shared<Store>(database_path, platform.ids.new_uuid(), platform);

    FC_TRY_VOID(check_early_version(platform.files, database_path));
    {
        // Nothing else holds the Store yet: the start-up runs without its lock.
        FC_TRY(auto connection, store->connections.lease(ConnectionUse::write));
        FC_TRY(const uint32_t version, read_user_version(*connection));
        if (version >= 1 && version < kSchemaVersion) {
            FC_TRY_VOID(make_safety_copy(*store, *connection, version));
        }
        FC_TRY_VOID(migrate(*connection));
        FC_TRY_VOID(connection->exec(
            "UPDATE scan_roots SET scan_state='partial_failure' WHERE scan_state='running'"));
    }
    FC_TRY_VOID(revalidate_locators(*store));
    return store;
}

}  // namespace ferncrest::core
