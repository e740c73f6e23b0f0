/*
 * Turns a picked folder into stored location rows and chooses the work a location's job does.
 * add_location examines the folder before it opens a write session; write_location examines it
 * again inside the session, looks for an existing location by identity and by path, then writes
 * scan_roots, root_aliases and root_locators together. The commit is reached only when all of
 * these steps have succeeded. run_location_job decides from a listing read at its start: an
 * unpaused location is scanned, a paused one goes to recheck_location_files.
 */
#include "core/locations/location_jobs.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "core/library/library_sql.h"
#include "core/library/root_locator.h"
#include "core/library/session.h"
#include "core/locations/reconnect.h"
#include "core/locations/scanning.h"
#include "core/store/file_identity.h"
#include "platform/path_text.h"

namespace ferncrest::core {
namespace {

// Neither this lookup nor the one by path filters on active, so a revoked location is found too
// and comes back under its old id instead of gaining a twin.
constexpr std::string_view kByIdentitySql =
    "SELECT s.id,s.path FROM scan_roots s JOIN root_locators l ON l.root_id=s.id WHERE "
    "l.identity=?";
constexpr std::string_view kByPathSql = "SELECT id FROM scan_roots WHERE path=?";
constexpr std::string_view kLocatorIdentitySql =
    "SELECT identity FROM root_locators WHERE root_id=?";
// OR IGNORE skips a row that a uniqueness rule would reject, so a folder that moves from A to B,
// back to A and to B again can offer A as an alias twice without failing the transaction.
constexpr std::string_view kAddAliasSql = "INSERT OR IGNORE INTO root_aliases VALUES(?1,?2)";
constexpr std::string_view kDropAliasesSql = "DELETE FROM root_aliases WHERE root_id=?";
// A location picked again keeps its id but moves on a generation: 4 becomes 5, so a RootLocator
// snapshot taken at 4 no longer matches the generation test in reconnect.cpp and is not reported
// as unavailable.
constexpr std::string_view kWriteLocationSql =
    "INSERT INTO scan_roots(id,path,active) VALUES(?1,?2,1) ON CONFLICT(id) DO UPDATE SET "
    "path=excluded.path,active=1,paused=0,generation=generation+1,scan_state='idle'";
// The locator is replaced whole: write_location passes no bookmark, so one kept from an earlier
// pick is cleared along with the old identity.
constexpr std::string_view kWriteLocatorSql =
    "INSERT INTO root_locators VALUES(?1,?2,?3,1) ON CONFLICT(root_id) DO UPDATE SET "
    "identity=excluded.identity,bookmark=excluded.bookmark,valid=1";

AppError select_a_folder() {
    return AppError::make("invalid_input", "请选择目录", "Select a folder.");
}

AppError folder_name_unsupported() {
    return AppError::make("invalid_input", "目录名称编码暂不支持",
                          "The folder name encoding is not supported.");
}

AppError folder_changed() {
    return AppError::make("identity_unconfirmed", "目录已变化，请重新选择",
                          "The folder has changed. Select it again.");
}

AppError path_taken() {
    return AppError::make("conflict", "此路径已属于另一管理位置，请先核对授权",
                          "This path belongs to another managed location. Review its "
                          "authorization first.");
}

AppError folder_revoked() {
    return AppError::make("not_authorized", "目录授权已撤销",
                          "Folder authorization has been revoked.");
}

// A failed lookup counts as not a directory. check_picked_folder therefore tests for failure first
// and reports an I/O error, while confirm_picked_folder lets a vanished folder count as changed.
bool is_plain_directory(const platform::FsResult<platform::FileMetadata>& metadata) {
    return metadata && metadata->is_directory && !metadata->is_link;
}

// The picked folder as checked before the lock: its canonical path and identity text.
struct PickedFolder {
    std::string path;
    std::string identity;
};

Result<PickedFolder> check_picked_folder(const platform::FileSystem& files,
                                         const std::string& path) {
    auto canonical = files.canonical_path(path);
    if (!canonical) {
        // The system refuses a path that is not valid UTF-8 before anything else.
        return fail(canonical.error().kind == platform::FsErrorKind::invalid_name
                        ? folder_name_unsupported()
                        : map_io_error({}));
    }
    const auto metadata = files.metadata(*canonical, platform::LinkMode::follow);
    if (!metadata) {
        return fail(map_io_error({}));
    }
    if (!is_plain_directory(metadata)) {
        return fail(select_a_folder());
    }
    FC_TRY(auto identity, read_file_identity(files, *canonical));
    return PickedFolder{std::move(*canonical), std::move(identity)};
}

// The same checks once more under the lock: any difference means the folder changed.
Status confirm_picked_folder(const platform::FileSystem& files, const PickedFolder& folder) {
    if (!is_plain_directory(files.metadata(folder.path, platform::LinkMode::follow))) {
        return fail(folder_changed());
    }
    FC_TRY(const auto identity, read_file_identity(files, folder.path));
    if (identity != folder.identity) {
        return fail(folder_changed());
    }
    auto canonical = files.canonical_path(folder.path);
    if (!canonical) {
        return fail(map_io_error({}));
    }
    // Identity alone does not settle this. If /data becomes a link to /mnt, where its contents now
    // live, /data/photos is still the same folder by identity but its canonical path is
    // /mnt/photos, and the stored path must be the canonical one.
    if (!platform::same_path_components(*canonical, folder.path)) {
        return fail(folder_changed());
    }
    return {};
}

struct FoundLocation {
    std::string id;
    std::string path;
};

Result<std::optional<FoundLocation>> location_with_identity(Connection& connection,
                                                            const std::string& identity) {
    FC_TRY(auto statement, connection.prepare(kByIdentitySql));
    FC_TRY(const auto row, first_row(std::move(statement), identity));
    if (!row) {
        return std::optional<FoundLocation>();
    }
    FoundLocation found;
    FC_TRY_VOID(read_columns(*row, found.id, found.path));
    return std::optional<FoundLocation>(std::move(found));
}

// Keeps the aliases of a location picked again with the same identity (adding the path it had
// when found by identity elsewhere); drops them all when the folder is another one.
Status update_aliases(Connection& connection, const std::string& id, const PickedFolder& folder,
                      const std::optional<FoundLocation>& by_identity) {
    // This must read the locator before write_location overwrites it; afterwards the stored
    // identity would equal the picked one every time and stale aliases would never be dropped.
    FC_TRY(const auto stored_identity, query_text_or_none(connection, kLocatorIdentitySql, id));
    if (stored_identity && *stored_identity == folder.identity) {
        // A folder moved from /a/Photos to /b/Photos and picked again gets the alias /a/Photos.
        // Files still recorded under the old path can then be mapped to the new one by
        // find_candidates.
        if (by_identity && by_identity->path != folder.path) {
            return run_cached(connection, kAddAliasSql, id, by_identity->path);
        }
        return {};
    }
    return run_cached(connection, kDropAliasesSql, id);
}

Result<std::string> write_location(Store& store, Connection& connection,
                                   const PickedFolder& folder) {
    FC_TRY_VOID(confirm_picked_folder(store.platform().files, folder));
    FC_TRY(const auto by_identity, location_with_identity(connection, folder.identity));
    FC_TRY(const auto by_path, query_text_or_none(connection, kByPathSql, folder.path));
    // The folder may match two locations: X by identity, recorded at /a, and Y by path, recorded
    // at /b, after X's folder was moved to /b. Writing /b into X would leave two locations with
    // one path, so the pick is refused.
    if (by_identity && by_path && by_identity->id != *by_path) {
        return fail(path_taken());
    }
    std::string id;
    // Identity comes before path, so a moved or renamed folder keeps its id. A match by path alone
    // means another folder now stands there; it takes over the id, and update_aliases drops the
    // aliases.
    if (by_identity) {
        id = by_identity->id;
    } else if (by_path) {
        id = *by_path;
    } else {
        id = store.platform().ids.new_uuid();
    }
    FC_TRY_VOID(update_aliases(connection, id, folder, by_identity));
    FC_TRY_VOID(run_cached(connection, kWriteLocationSql, id, folder.path));
    FC_TRY_VOID(run_cached(connection, kWriteLocatorSql, id, folder.identity, std::nullopt));
    return id;
}

}  // namespace

Result<std::string> add_location(Store& store, const std::string& path) {
    FC_TRY(const auto folder, check_picked_folder(store.platform().files, path));
    FC_TRY(auto session, WriteSession::begin(store, Transaction::Kind::Deferred));
    FC_TRY(auto id, write_location(store, session.connection(), folder));
    FC_TRY_VOID(session.commit(LibraryChange::of_access()));
    return id;
}

Status run_location_job(Store& store, const std::string& location_id,
                        const ScanProgress& progress) {
    FC_TRY(const auto locations, load_locations(store));
    const auto it = std::find_if(locations.begin(), locations.end(), [&](const auto& location) {
        return location.id == location_id && location.active;
    });
    if (it == locations.end()) {
        return fail(folder_revoked());
    }
    // find_candidates passes over locators stored as invalid, and read_file_page fails on an
    // unusable one, so the locators are revalidated before the files are looked for. `progress` is
    // not told of this branch.
    if (it->paused) {
        FC_TRY_VOID(revalidate_locators(store));
        return recheck_location_files(store, location_id);
    }
    return scan_location(store, location_id, progress);
}

Status run_location_job(Store& store, const std::string& location_id) {
    return run_location_job(store, location_id, ScanProgress{});
}

}  // namespace ferncrest::core
