/*
 * Turns handed-over paths into file resources, matching a file to its record by identity rather
 * than by path. The work has two phases: check_file resolves the path and reads the identity
 * before the session begins, and write_file reads the identity again inside the session and
 * refuses the file if it differs. A batch import runs add_file once per item, each in its own
 * transaction, and turns each outcome into a result row. A caller's FileRecheck takes part in both
 * phases, first with the identity it expects and then with its own conditions.
 */
#include "core/locations/ingest.h"

#include <sqlite3.h>

#include <cmath>
#include <utility>

#include "base/utf8.h"
#include "core/continuity/document_change.h"
#include "core/library/activity_origin.h"
#include "core/library/library_sql.h"
#include "core/library/resource_file.h"
#include "core/library/root_locator.h"
#include "core/library/session.h"
#include "core/locations/file_activity.h"
#include "core/locations/scan_scope.h"
#include "core/store/file_identity.h"

namespace ferncrest::core {
namespace {

constexpr std::string_view kWorkspaceExistsSql =
    "SELECT EXISTS(SELECT 1 FROM workspaces WHERE id=?)";
constexpr std::string_view kFindByIdentitySql = "SELECT id FROM resources WHERE identity=?";
constexpr std::string_view kStoredValuesSql = "SELECT modified_at,size FROM resources WHERE id=?";
// The path now leads to the file being written, so other records that name the same location lose
// their confirmed status. Their rows stay, and ?2 spares the record being written.
constexpr std::string_view kUnconfirmOthersSql =
    "UPDATE resources SET status='identity_unconfirmed' WHERE location=?1 AND id<>?2";
// On a conflict the stored identity and created_at are left as they are, since the update does not
// name them. A new row takes the column's default status, while a refreshed one is set back to
// 'available'.
constexpr std::string_view kUpsertSql =
    "INSERT INTO resources(id,kind,name,location,identity,modified_at,size,created_at) "
    "VALUES(?1,'file',?2,?3,?4,?5,?6,?7) ON CONFLICT(id) DO UPDATE SET "
    "name=excluded.name,location=excluded.location,modified_at=excluded.modified_at,"
    "size=excluded.size,status='available'";
// Copies the location's current generation into the membership row, and lifts an existing row to
// it. When no scan root has the id, the SELECT yields nothing and no row is written.
constexpr std::string_view kJoinLocationSql =
    "INSERT INTO file_roots SELECT ?1,?2,generation FROM scan_roots WHERE id=?1 ON "
    "CONFLICT(root_id,resource_id) DO UPDATE SET generation=excluded.generation";
// A link that already exists changes no row, and write_file reads that count of 0 as already
// present.
constexpr std::string_view kLinkWorkspaceSql =
    "INSERT OR IGNORE INTO workspace_resources VALUES(?1,?2,?3)";

AppError unavailable() {
    return map_io_error({});
}

AppError not_a_file() {
    return AppError::make("invalid_input", "请拖入文件；文件夹请使用添加管理位置",
                          "Drop files here. For folders, use Add location.");
}

AppError name_unsupported() {
    return AppError::make("invalid_input", "文件名称编码不受支持",
                          "The filename encoding is not supported.");
}

AppError too_many_items() {
    return AppError::make("invalid_input", "每次最多添加 1000 项",
                          "Add up to 1,000 items at a time.");
}

AppError identity_missing() {
    return AppError::make("identity_unconfirmed", "无法确认拖入文件身份，请重新拖入",
                          "The dropped file identity could not be confirmed. Drop it again.");
}

AppError file_replaced() {
    return AppError::make("identity_unconfirmed", "拖入文件已被替换，请重新拖入",
                          "The dropped file has been replaced. Drop it again.");
}

AppError candidate_mismatch() {
    return AppError::make("identity_unconfirmed", "定位候选与原件身份不符",
                          "The located candidate does not match the original file identity.");
}

AppError file_changed() {
    return AppError::make("identity_unconfirmed", "文件已变化，请重新拖入",
                          "The file has changed. Drop it again.");
}

AppError workspace_gone() {
    return AppError::make("conflict", "工作区已不存在", "The workspace no longer exists.");
}

AppError file_not_authorized() {
    return AppError::make("not_authorized", "未授权此文件", "This file is not authorized.");
}

// The canonical path of `path`. A path that is not valid UTF-8 cannot be stored: it gives the
// name-encoding failure; any other failure resource_unavailable.
Result<std::string> canonical_file_path(const platform::FileSystem& files,
                                        const std::string& path) {
    auto canonical = files.canonical_path(path);
    if (!canonical) {
        return fail(canonical.error().kind == platform::FsErrorKind::invalid_name
                        ? name_unsupported()
                        : unavailable());
    }
    return std::move(*canonical);
}

// The identity of the regular file at `path` (links followed), or the failure that refuses it.
Result<std::string> checked_file_identity(const platform::FileSystem& files,
                                          const std::string& canonical) {
    auto metadata = files.metadata(canonical, platform::LinkMode::follow);
    if (!metadata) {
        return fail(unavailable());
    }
    // A folder has metadata too, so it is turned away here with its own message before any
    // identity is read.
    if (!is_regular_file(*metadata)) {
        return fail(not_a_file());
    }
    return read_file_identity(files, canonical);
}

Result<std::string> ingest_identity(const platform::FileSystem& files, const std::string& path) {
    FC_TRY(const auto canonical, canonical_file_path(files, path));
    return checked_file_identity(files, canonical);
}

// Puts a failure into the item instead of returning it, so one bad path does not end the batch.
// The item keeps the path as handed over, not the canonical one; add_file resolves it again.
IngestItem prepare_ingest_path(const platform::FileSystem& files, const std::string& path) {
    IngestItem item{path, std::nullopt, std::nullopt};
    auto identity = ingest_identity(files, path);
    if (identity) {
        item.identity = std::move(*identity);
    } else {
        item.error = std::move(identity).error();
    }
    return item;
}

// What add_file found out before it took the store lock.
struct CheckedFile {
    std::string canonical;
    std::string name;
    std::string identity;
};

Result<CheckedFile> check_file(Store& store, const std::string& path,
                               const std::optional<std::string>& expected_identity,
                               const FileRecheck* recheck) {
    const platform::FileSystem& files = store.platform().files;
    FC_TRY(auto canonical, canonical_file_path(files, path));
    // Runs before the identity is read and before the session begins, because it can rebind a
    // resource to this path and commit by itself. The record lookup in write_file then sees the
    // rebound state.
    FC_TRY_VOID(apply_document_change(store, canonical));
    FC_TRY(auto identity, checked_file_identity(files, canonical));
    // Catches a file swapped between the moment its path was collected and the moment it is added.
    if (expected_identity && *expected_identity != identity) {
        return fail(file_replaced());
    }
    // Here the file is measured against the caller's own record, hence a different message from
    // the one for a replaced drop.
    if (recheck != nullptr && recheck->expected_identity() != identity) {
        return fail(candidate_mismatch());
    }
    auto naming = name_file(canonical);
    if (!naming) {
        return fail(name_unsupported());
    }
    return CheckedFile{std::move(canonical), std::move(naming->name), std::move(identity)};
}

// The resource that already stands for the file, with its stored time and size.
struct FoundResource {
    std::string id;
    double modified_at = 0;
    double size = 0;
};

Result<std::optional<FoundResource>> find_resource(Connection& connection,
                                                   const std::string& identity) {
    FoundResource found;
    {
        FC_TRY(const auto row, first_row(connection, kFindByIdentitySql, identity));
        if (!row) {
            return std::optional<FoundResource>();
        }
        FC_TRY(found.id, row->get_text(0));
    }
    FC_TRY(const auto row, first_row(connection, kStoredValuesSql, found.id));
    // The id was found just above on the same connection, so a missing row is a database error and
    // not a new file.
    if (!row) {
        return fail(database_error());
    }
    FC_TRY_VOID(read_columns(*row, found.modified_at, found.size));
    return std::optional<FoundResource>(std::move(found));
}

// The comparison is exact, with no tolerance: 1000 against 1000.5 is a change. NaN counts as
// different even from NaN.
bool differs(double stored, double current) {
    return std::isnan(stored) || std::isnan(current) || stored != current;
}

// What add_file wrote: the file, and whether it granted the file access now.
struct WrittenFile {
    AddedFile added;
    bool granted_now = false;
};

// The steps of add_file in its session, up to its commit.
Result<WrittenFile> write_file(WriteSession& session, const CheckedFile& file,
                               const std::optional<std::string>& workspace_id, bool authorize,
                               const FileRecheck* recheck) {
    const platform::Services& platform = session.platform();
    Connection& connection = session.connection();
    if (recheck != nullptr) {
        FC_TRY_VOID(recheck->recheck(session.hold(), connection));
    }
    if (workspace_id) {
        FC_TRY(const bool exists, query_bool(connection, kWorkspaceExistsSql, *workspace_id));
        if (!exists) {
            return fail(workspace_gone());
        }
    }
    FC_TRY(const auto found, find_resource(connection, file.identity));
    // A file whose identity is known keeps its id even at a new path: the upsert moves the
    // record's location, and what is tied to the id, such as grants and workspace links, stays
    // with it.
    const std::string id = found ? found->id : platform.ids.new_uuid();
    FC_TRY(const bool granted, file_grant_active(connection, id));
    FC_TRY(const bool covered, covering_location(connection, file.canonical, platform));
    // One of three is enough: the caller authorizes, a location covers the path, or a grant is
    // already active. The test stands before the first write.
    if (!authorize && !covered && !granted) {
        return fail(file_not_authorized());
    }
    auto metadata = platform.files.metadata(file.canonical, platform::LinkMode::follow);
    if (!metadata) {
        return fail(map_io_error({}));
    }
    FC_TRY(const auto identity, read_file_identity(platform.files, file.canonical));
    // The identity is read after the metadata, so a different file put there since check_file
    // makes the comparison fail, and its size and time are not stored under this record.
    if (identity != file.identity) {
        return fail(file_changed());
    }
    const double modified_at = modified_ms(*metadata);
    const auto size = static_cast<double>(metadata->size);
    // Only the stored text has invalid bytes replaced; file system calls and the coverage tests
    // keep using the canonical path itself.
    const std::string location_text = base::replace_invalid_utf8(file.canonical);

    FC_TRY_VOID(run_changes(connection, kUnconfirmOthersSql, location_text, id));
    FC_TRY_VOID(run_changes(connection, kUpsertSql, id, file.name, location_text, file.identity,
                            modified_at, size, platform.clock.now_ms()));
    // A grant is written only when nothing else gives access. With authorize set and a covering
    // location, this is false and the file depends on that location alone.
    const bool grants_now = authorize && !covered && !granted;
    if (grants_now) {
        FC_TRY_VOID(grant_file(connection, id));
    }
    // Comes after the upsert, so that the resource row exists when membership rows name its id.
    FC_TRY_VOID(
        join_covering_locations(connection, id, file.canonical, kJoinLocationSql, platform));
    // `found` was read before the upsert and so still holds the old time and size. Adding an
    // unchanged known file again logs nothing here.
    if (!found) {
        FC_TRY_VOID(log_file_activity(connection, activity_kind::kFileDiscovered, id, file.name,
                                      modified_at, platform));
    } else if (differs(found->modified_at, modified_at) || differs(found->size, size)) {
        FC_TRY_VOID(log_file_activity(connection, activity_kind::kFileModified, id, file.name,
                                      modified_at, platform));
    }
    bool already_present = found.has_value();
    if (workspace_id) {
        FC_TRY(const int64_t linked, run_changes(connection, kLinkWorkspaceSql, *workspace_id, id,
                                                 platform.clock.now_ms()));
        // With a workspace the answer is about the workspace, not the library: a file the library
        // already knew but that is newly linked gives linked = 1 and so false.
        already_present = linked == 0;
        if (linked > 0) {
            auto recorded = record_activity(connection, activity_kind::kLinked, "", id, platform);
            if (!recorded) {
                return fail(std::move(recorded).error());
            }
        }
    }
    return WrittenFile{AddedFile{id, already_present}, grants_now};
}

ImportItem import_file_result(Store& store, const IngestItem& item,
                              const std::optional<std::string>& workspace_id, bool authorize) {
    // Starts as a failure, so an item with neither an identity nor an error is reported as
    // unconfirmed and is not added.
    Result<AddedFile> outcome = fail(identity_missing());
    if (item.error) {
        outcome = fail(*item.error);
    } else if (item.identity) {
        // The identity from the collecting step goes along as the expected one, tying the import
        // to the file that was handed over.
        outcome = add_file(store, item.path, workspace_id, authorize, item.identity, nullptr);
    }
    if (outcome) {
        return ImportItem{item.path, outcome->already_present ? "already_present" : "added",
                          outcome->resource_id, std::nullopt, std::nullopt};
    }
    const AppError& error = outcome.error();
    // A refusal for lack of access keeps its own status, so it can be told from the other
    // failures, which share "failed".
    return ImportItem{item.path, error.code == "not_authorized" ? "not_authorized" : "failed",
                      std::nullopt, error.message, error.message_en};
}

}  // namespace

std::vector<IngestItem> collect_ingest_items(const Store& store,
                                             const std::vector<std::string>& paths) {
    std::vector<IngestItem> items;
    items.reserve(paths.size());
    for (const auto& path : paths) {
        items.push_back(prepare_ingest_path(store.platform().files, path));
    }
    return items;
}

Result<std::vector<ImportItem>> import_files(Store& store, const std::vector<IngestItem>& items,
                                             const std::optional<std::string>& workspace_id,
                                             bool authorize) {
    if (items.size() > kMaxImportItems) {
        return fail(too_many_items());
    }
    std::vector<ImportItem> results;
    results.reserve(items.size());
    for (const auto& item : items) {
        // Each call commits or fails by itself, so items added earlier stay when a later one
        // fails.
        results.push_back(import_file_result(store, item, workspace_id, authorize));
    }
    return results;
}

Result<AddedFile> add_file(Store& store, const std::string& path,
                           const std::optional<std::string>& workspace_id, bool authorize,
                           const std::optional<std::string>& expected_identity,
                           const FileRecheck* recheck) {
    FC_TRY(const auto file, check_file(store, path, expected_identity, recheck));
    FC_TRY(auto session, WriteSession::begin(store, Transaction::Kind::Deferred));
    FC_TRY(auto written, write_file(session, file, workspace_id, authorize, recheck));
    LibraryChange change;
    change.resources = {written.added.resource_id};
    // Set only when this call wrote a grant; refreshing a file that was already granted leaves it
    // false.
    change.authorization = written.granted_now;
    // Each failure above returns before this point, with the session still uncommitted.
    FC_TRY_VOID(session.commit(change));
    return std::move(written.added);
}

}  // namespace ferncrest::core
