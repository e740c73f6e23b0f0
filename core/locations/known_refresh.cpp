/*
 * Brings file records up to date with the disk, by two routes that both end in add_file with
 * authorize off, so neither grants access. One walks the files under active grants and writes a
 * status for those it cannot refresh. The other takes a single path, reads its record in a
 * snapshot, examines the file, and hands what it saw to add_file as a KnownFileCheck, which is
 * tested again inside the write transaction. Both separate "nothing to do" from failure: a lost
 * grant or a vanished file is passed over, while unexpected errors go back to the caller.
 */
#include "core/locations/known_refresh.h"

#include <algorithm>
#include <utility>

#include "base/utf8.h"
#include "core/continuity/document_change.h"
#include "core/library/library_sql.h"
#include "core/library/root_locator.h"
#include "core/library/session.h"
#include "core/library/visibility.h"
#include "core/locations/held_failure.h"
#include "core/locations/resource_lookup.h"
#include "core/locations/scan_scope.h"
#include "core/store/file_identity.h"
#include "platform/path_text.h"

namespace ferncrest::core {
namespace {

constexpr std::string_view kGrantStandsSql =
    "SELECT EXISTS(SELECT 1 FROM resources r JOIN file_grants g ON g.resource_id=r.id WHERE "
    "r.id=?1 AND r.location=?2 AND g.active=1)";
// Leaves a row that already has the status untouched, so the change count tells mark_unreachable
// whether there is anything to commit as a change.
constexpr std::string_view kSetStatusSql =
    "UPDATE resources SET status=?1 WHERE id=?2 AND status<>?1";
// Several records can share a location, because adding a file there only marks the others as
// unconfirmed. The comparison gives 1 or 0, so descending order puts an available record first.
constexpr std::string_view kKnownFileSql =
    "SELECT id,identity,modified_at,size FROM resources WHERE kind='file' AND location=? ORDER BY "
    "status='available' DESC LIMIT 1";
constexpr std::string_view kRecordStandsSql =
    "SELECT EXISTS(SELECT 1 FROM resources WHERE id=?1 AND kind='file' AND location=?2 AND "
    "identity=?3)";
constexpr std::string_view kPathClaimedSql =
    "SELECT EXISTS(SELECT 1 FROM resources WHERE kind='file' AND location=?)";

AppError file_or_grant_changed() {
    return AppError::make("permission_changed", "文件或授权已变化，等待重新核对",
                          "The file or its authorization has changed. Waiting for a recheck.");
}

bool has_code(const AppError& error, std::initializer_list<std::string_view> codes) {
    return std::find(codes.begin(), codes.end(), error.code) != codes.end();
}

// ---- refresh_granted_files ----------------------------------------------------------------

// A granted file found again, refreshed through add_file.
Status refresh_granted(Store& store, const std::string& resource_id) {
    FC_TRY(const auto target, find_resource_file(store, resource_id));
    // With authorize off, the write succeeds only while a grant or a location still gives access,
    // even if that changed since the listing.
    auto added = add_file(store, target.target, std::nullopt, false, std::nullopt, nullptr);
    if (!added) {
        return fail(std::move(added).error());
    }
    return {};
}

// The status pass of a granted file that could not be refreshed: true when the file was marked
// (whether or not its status moved), false when the grant, the record or the file's reach had
// changed and nothing was written.
Result<bool> mark_unreachable(Store& store, const ResourceItem& item) {
    FC_TRY(auto session, WriteSession::begin(store, Transaction::Kind::Deferred));
    Connection& connection = session.connection();
    FC_TRY(const bool stands, query_bool(connection, kGrantStandsSql, item.id, item.location));
    // The item comes from a listing read earlier. If its grant has ended or its record has moved
    // to another location since, the failure no longer describes this record.
    if (!stands) {
        return false;
    }
    auto resolved = resolve_open_target(connection, item.id, store.platform());
    // The target is resolved again inside the session: a file that can be reached by now must not
    // be marked, and lost access is no statement about the file.
    if (resolved || has_code(resolved.error(), {"not_authorized", "permission_changed"})) {
        return false;
    }
    if (!has_code(resolved.error(), {"resource_unavailable", "identity_unconfirmed"})) {
        return fail(std::move(resolved).error());
    }
    // Links are not followed, so a link whose target is gone still counts as something there and
    // gives "identity_unconfirmed" rather than "missing".
    const bool something_there =
        store.platform().files.metadata(item.location, platform::LinkMode::no_follow).has_value();
    const std::string_view status = something_there ? "identity_unconfirmed" : "missing";
    FC_TRY(const int64_t changed, run_changes(connection, kSetStatusSql, status, item.id));
    // A status is nothing the month cache counts: noted as reaching no resource.
    FC_TRY_VOID(changed > 0 ? session.commit(LibraryChange{}) : session.commit_unchanged());
    return true;
}

// ---- refresh_known_file -------------------------------------------------------------------

struct KnownFile {
    std::string id;
    std::string identity;
    double modified_at = 0;
    double size = 0;
};

// What the shared-lock read of a known-file refresh found: nothing to do, or what to go on with.
struct KnownRead {
    bool in_scope = false;
    // Empty when no record has the path; together with in_scope this means a new file.
    std::optional<KnownFile> known;
    // This and the permission version are filled in only when in_scope is true.
    uint64_t restore_count = 0;
    uint32_t permission_version = 0;
};

Result<std::optional<KnownFile>> read_known_file(Connection& connection,
                                                 const std::string& location) {
    FC_TRY(const auto row, first_row(connection, kKnownFileSql, location));
    if (!row) {
        return std::optional<KnownFile>();
    }
    KnownFile known;
    FC_TRY_VOID(read_columns(*row, known.id, known.identity, known.modified_at, known.size));
    return std::optional<KnownFile>(std::move(known));
}

Result<KnownRead> read_known(Store& store, Connection& connection, const std::string& path,
                             bool allow_new_file) {
    KnownRead read;
    // Locations are stored with invalid UTF-8 replaced, so the lookup has to use the same form of
    // the path.
    FC_TRY(read.known, read_known_file(connection, base::replace_invalid_utf8(path)));
    if (!read.known && !allow_new_file) {
        // Leaves in_scope false, which refresh_known_file takes as nothing to do.
        return read;
    }
    const std::optional<std::string> known_id =
        read.known ? std::optional<std::string>(read.known->id) : std::nullopt;
    FC_TRY(read.in_scope, known_path_in_scope(store, connection, known_id, path));
    if (!read.in_scope) {
        return read;
    }
    // Both values are noted so that known_file_unchanged can compare them in the write
    // transaction; a restore or permission change in between then stops the refresh.
    read.restore_count = store.restore_count.load();
    FC_TRY(read.permission_version, read_setting(connection, "permission_version"));
    return read;
}

// Whether nothing is at `path` any more: its metadata cannot be read.
bool gone(const platform::FileSystem& files, const std::string& path) {
    return !files.metadata(path, platform::LinkMode::no_follow);
}

// The failure of a step that examined the file at `path`, unless the file is gone: one that
// vanished meanwhile leaves nothing to refresh (false).
Result<bool> unless_gone(const platform::FileSystem& files, const std::string& path,
                         AppError failure) {
    // The result is false or the failure, and never true, so callers can return it directly as the
    // outcome of the refresh.
    if (gone(files, path)) {
        return false;
    }
    return fail(std::move(failure));
}

// Whether add_file failed on the file itself (unreadable, no regular file, changed during the
// hand-off to continuity) rather than on the library.
bool failed_on_the_file(const AppError& error) {
    return has_code(error, {"resource_unavailable", "invalid_input", "continuity_conflict"});
}

// Hands the path to document continuity: true when it rebound a resource, false to go on.
Result<bool> continuity_rebound(Store& store, const std::string& path) {
    auto rebound = apply_document_change(store, path);
    if (rebound) {
        return *rebound;
    }
    return unless_gone(store.platform().files, path, std::move(rebound).error());
}

// The file at `path` when it is worth refreshing: a regular file at its canonical path whose
// size or modified time differ from the known record. None otherwise.
Result<std::optional<platform::FileMetadata>> changed_file(const platform::FileSystem& files,
                                                           const std::string& path,
                                                           const std::optional<KnownFile>& known) {
    auto metadata = files.metadata(path, platform::LinkMode::no_follow);
    if (!metadata) {
        // Only a definite absence means nothing to refresh; other errors, such as denied access,
        // are reported.
        if (metadata.error().kind == platform::FsErrorKind::not_found) {
            return std::optional<platform::FileMetadata>();
        }
        return fail(map_io_error({}));
    }
    if (!is_regular_file(*metadata)) {
        return std::optional<platform::FileMetadata>();
    }
    auto canonical = files.canonical_path(path);
    if (!canonical) {
        if (!gone(files, path)) {
            return fail(map_io_error({}));
        }
        return std::optional<platform::FileMetadata>();  // vanished meanwhile
    }
    // A path that runs through a linked folder resolves to another place and is left alone here.
    if (!platform::same_path_components(*canonical, path)) {
        return std::optional<platform::FileMetadata>();
    }
    // Both values must match for the file to be skipped: a record with time 1000 and size 20
    // against a file with time 1000 and size 21 goes on. Without a record there is nothing to
    // compare, so the file goes on too.
    if (known && known->modified_at == modified_ms(*metadata) &&
        known->size == static_cast<double>(metadata->size)) {
        return std::optional<platform::FileMetadata>();
    }
    return std::optional<platform::FileMetadata>(*metadata);
}

}  // namespace

Status KnownFileCheck::recheck(const ExclusiveHold& hold, Connection& connection) const {
    return known_file_unchanged(*this, hold, connection);
}

Result<std::vector<ResourceItem>> list_active_grants(Store& store) {
    return with_read_snapshot(store, active_grant_items);
}

Status refresh_granted_files(Store& store) {
    FC_TRY(const auto items, list_active_grants(store));
    HeldFailure held;
    for (const auto& item : items) {
        auto refreshed = refresh_granted(store, item.id);
        if (refreshed) {
            continue;
        }
        AppError error = std::move(refreshed).error();
        // Held back without touching the file's status, unlike the errors that lead to
        // mark_unreachable.
        if (error.code == "continuity_conflict") {
            held.hold(std::move(error));
        } else if (has_code(error, {"not_authorized", "permission_changed"})) {
            continue;
        } else if (has_code(error, {"resource_unavailable", "identity_unconfirmed"}) ||
                   is_availability_error(error)) {
            FC_TRY(const bool marked, mark_unreachable(store, item));
            // When nothing was marked, the grant, record or reach had changed meanwhile, so the
            // error is dropped as out of date.
            if (marked && is_availability_error(error)) {
                held.hold(std::move(error));
            }
        } else {
            // Ends the pass at once, leaving the remaining grants unvisited.
            return fail(std::move(error));
        }
    }
    return held.result();
}

Result<bool> refresh_changed_path(Store& store, const std::string& path) {
    return refresh_known_file(store, path, true);
}

Result<bool> refresh_known_file(Store& store, const std::string& path, bool allow_new_file) {
    FC_TRY(const bool rebound, continuity_rebound(store, path));
    // A rebound counts as the refresh itself, so the ordinary route is skipped.
    if (rebound) {
        return true;
    }
    FC_TRY(const auto read, with_read_snapshot(store, [&](Connection& connection) {
               return read_known(store, connection, path, allow_new_file);
           }));
    if (!read.in_scope) {
        return false;
    }
    const platform::FileSystem& files = store.platform().files;
    FC_TRY(const auto metadata, changed_file(files, path, read.known));
    if (!metadata) {
        return false;
    }
    auto identity = read_file_identity(files, path);
    if (!identity) {
        return unless_gone(files, path, std::move(identity).error());
    }
    if (read.known && read.known->identity != *identity) {
        return false;  // another file stands at the path; the known record stays as it is
    }
    // Carries the state seen so far into the write transaction, since the record, the permissions
    // or the locations can change while the file is being examined.
    const KnownFileCheck check(
        store, base::replace_invalid_utf8(path), *identity,
        read.known ? std::optional<std::string>(read.known->id) : std::nullopt, read.restore_count,
        read.permission_version);
    auto added = add_file(store, path, std::nullopt, false, *identity, &check);
    if (added) {
        return true;
    }
    // These codes mean that the recheck found changed conditions or that the file was swapped
    // after its identity was read. What was seen is out of date, so nothing is refreshed and no
    // failure is reported.
    if (has_code(added.error(), {"permission_changed", "identity_unconfirmed"})) {
        return false;
    }
    if (failed_on_the_file(added.error())) {
        return unless_gone(files, path, std::move(added).error());
    }
    return fail(std::move(added).error());
}

Status known_file_unchanged(const KnownFileCheck& check, const ExclusiveHold& /*hold*/,
                            Connection& connection) {
    bool record_holds = false;
    // The test depends on what was seen before: a known record must still have the same id,
    // location and identity, whereas for a new file the path must still have no record. A record
    // created there meanwhile therefore fails the check.
    if (check.resource_id) {
        FC_TRY(record_holds, query_bool(connection, kRecordStandsSql, *check.resource_id,
                                        check.location, check.identity));
    } else {
        FC_TRY(const bool claimed, query_bool(connection, kPathClaimedSql, check.location));
        record_holds = !claimed;
    }
    Store& store = *check.store;
    if (record_holds && store.restore_count.load() == check.restore_count) {
        FC_TRY(const uint32_t permission_version, read_setting(connection, "permission_version"));
        if (permission_version == check.permission_version) {
            FC_TRY(const bool in_scope,
                   known_path_in_scope(store, connection, check.resource_id, check.location));
            if (in_scope) {
                return {};
            }
        }
    }
    // Each condition that does not hold ends in this one failure, which refresh_known_file turns
    // into false.
    return fail(file_or_grant_changed());
}

Result<bool> known_path_in_scope(Store& store, Connection& connection,
                                 const std::optional<std::string>& resource_id,
                                 const std::string& path) {
    FC_TRY(const bool granted, file_grant_active(connection, resource_id));
    // An active grant is enough by itself, whatever the locations say.
    if (granted) {
        return true;
    }
    std::optional<std::string> app_folder;
    // Only a path without a record is tested against the scan scope, which needs this folder; if
    // it cannot be determined, the call fails instead of guessing.
    if (!resource_id) {
        app_folder = application_folder(store);
        if (!app_folder) {
            return fail(map_io_error({}));
        }
    }
    FC_TRY(const auto locations, list_locations(connection));
    for (const auto& location : locations) {
        if (location.paused) {
            continue;
        }
        FC_TRY(const bool covers, location_covers(connection, location, path, store.platform()));
        // A known file needs only an unpaused location that covers it, while a new one must also
        // lie in the scan scope. In a covered folder outside that scope, a known file is still
        // refreshed but a new one is not taken in.
        if (covers && (resource_id || in_scan_scope(path, location.path, app_folder, false))) {
            return true;
        }
    }
    return false;
}

}  // namespace ferncrest::core
