#include "core/continuity/document_change.h"

#include <cerrno>
#include <optional>
#include <vector>

#include "core/continuity/continuity_errors.h"
#include "core/continuity/document_marker.h"
#include "core/continuity/tracking_policy.h"
#include "core/library/activity_origin.h"
#include "core/library/library_sql.h"
#include "core/library/resource_file.h"
#include "core/library/session.h"
#include "core/store/file_identity.h"

namespace ferncrest::core {
namespace {

constexpr std::string_view kBindingsSql =
    "SELECT resource_id,bound_identity,binding_version FROM document_anchors WHERE volume=?1 AND "
    "anchor=?2 AND root_id=?3";
constexpr std::string_view kResourceSql = "SELECT identity,location FROM resources WHERE id=?";
constexpr std::string_view kRecordedElsewhereSql =
    "SELECT EXISTS(SELECT 1 FROM resources WHERE identity>=?1 AND identity<?2 AND id<>?3)";
constexpr std::string_view kWithdrawGrantSql =
    "UPDATE file_grants SET active=0 WHERE resource_id=? AND active=1";
constexpr std::string_view kMoveResourceSql =
    "UPDATE resources SET identity=?1,location=?2,name=?3,size=?4,modified_at=?5,"
    "status='available' WHERE id=?6 AND identity=?7";
constexpr std::string_view kAdvanceAnchorSql =
    "UPDATE document_anchors SET bound_identity=?1,binding_version=binding_version+1 WHERE "
    "resource_id=?2 AND bound_identity=?3 AND binding_version=?4";
constexpr std::string_view kHistorySql =
    "INSERT INTO resource_binding_history VALUES(?1,?2,?3,?4,?5,?6,?7,1)";
constexpr std::string_view kModifiedActivitySql =
    "INSERT INTO activities(id,kind,name,resource_id,at,source,file_modified_at) SELECT "
    "?1,'file_modified',name,id,?2,'filesystem',modified_at FROM resources WHERE id=?3";
constexpr std::string_view kFileRootSql =
    "INSERT INTO file_roots SELECT id,?2,generation FROM scan_roots WHERE id=?1";

// The anchor row that names the document.
struct Binding {
    std::string resource_id;
    std::string bound_identity;
    int64_t version = 0;
};

// What the second phase works on.
struct Handoff {
    std::string path;       // canonical
    DocumentMarker marker;  // read in the first phase
    std::string root_id;
    Binding binding;
};

Result<std::string> canonical_document_path(const platform::FileSystem& files,
                                            const std::string& path) {
    auto canonical = files.canonical_path(path);
    if (!canonical) {
        return fail(map_io_error({}));
    }
    return std::move(*canonical);
}

// A path whose last component is a symbolic link names the link, not a document: inside a
// tracking location it is refused as a marker reading refuses a link, and never followed.
Status refuse_final_link(const platform::FileSystem& files, const std::string& path) {
    const auto metadata = files.metadata(path, platform::LinkMode::no_follow);
    if (metadata && metadata->is_link) {
        return fail(marker_error(ELOOP));
    }
    return {};
}

// Whether a location tracks documents at `path`, asked on a connection of its own outside any
// transaction.
Result<bool> tracked_without_lock(Store& store, const std::string& path) {
    FC_TRY(auto connection, store.connections.lease(ConnectionUse::read));
    FC_TRY(const auto root_id, tracking_policy_for(*connection, path, store.platform()));
    return root_id.has_value();
}

// The one anchor row of the marker's object id in the tracking location; none when the file is
// no bound document of it, continuity_conflict when two documents claim it.
Result<std::optional<Binding>> find_binding(Connection& connection, const DocumentMarker& marker,
                                            const std::string& root_id) {
    FC_TRY(const auto statement, connection.cached(kBindingsSql));
    FC_TRY_VOID(statement->bind_all(volume_text(marker), anchor_blob(marker), root_id));
    FC_TRY(auto rows, collect_rows(*statement, [](const Statement& row) -> Result<Binding> {
               Binding binding;
               FC_TRY_VOID(
                   read_columns(row, binding.resource_id, binding.bound_identity, binding.version));
               return binding;
           }));
    if (rows.size() > 1) {
        return fail(continuity_conflict_error());
    }
    if (rows.empty()) {
        return std::optional<Binding>();
    }
    return std::optional<Binding>(std::move(rows.front()));
}

struct BoundResource {
    std::optional<std::string> identity;
    std::string location;
};

Result<BoundResource> read_bound_resource(Connection& connection, const std::string& resource_id) {
    FC_TRY(const auto row, first_row(connection, kResourceSql, resource_id));
    if (!row) {
        return fail(database_error());
    }
    BoundResource resource;
    FC_TRY_VOID(read_columns(*row, resource.identity, resource.location));
    return resource;
}

// Whether the file the anchor is bound to is still at the document's recorded location. Copies
// that keep user attributes carry the same object id, so a candidate met while the original is
// still in place is a copy and takes nothing over. Read without following a final link.
bool original_still_in_place(const platform::DocumentMarkers& markers, const std::string& location,
                             const std::string& bound_identity) {
    const auto read = markers.read(location, platform::ObjectIdMode::read);
    return read && read->kind == platform::EntryKind::file &&
           format_file_identity(read->identity) == bound_identity;
}

// Whether the replacing file (any creation time on the same volume and file id) is already
// recorded as another resource.
Result<bool> recorded_elsewhere(Connection& connection, const DocumentMarker& marker,
                                const std::string& resource_id) {
    return query_bool(connection, kRecordedElsewhereSql, marker.identity_prefix + ":",
                      marker.identity_prefix + ";", resource_id);
}

// The decisions of the second phase: the hand-off to make, or none.
Result<std::optional<Handoff>> decide_handoff(Connection& connection, const std::string& path,
                                              const DocumentMarker& marker,
                                              const platform::Services& platform) {
    FC_TRY(auto root_id, tracking_policy_for(connection, path, platform));
    if (!root_id) {
        return std::optional<Handoff>();
    }
    FC_TRY(auto binding, find_binding(connection, marker, *root_id));
    if (!binding) {
        return std::optional<Handoff>();
    }
    FC_TRY(const auto resource, read_bound_resource(connection, binding->resource_id));
    if (resource.identity != binding->bound_identity) {
        return fail(continuity_conflict_error());
    }
    if (marker.identity == binding->bound_identity ||
        (resource.location != path &&
         original_still_in_place(platform.markers, resource.location, binding->bound_identity))) {
        return std::optional<Handoff>();
    }
    FC_TRY(const bool elsewhere, recorded_elsewhere(connection, marker, binding->resource_id));
    if (elsewhere) {
        return fail(continuity_conflict_error());
    }
    return std::optional<Handoff>(Handoff{path, marker, std::move(*root_id), std::move(*binding)});
}

// The activity and history rows of a committed hand-off.
Status record_handoff(Connection& connection, const Handoff& handoff,
                      const platform::Services& platform) {
    const std::string& resource_id = handoff.binding.resource_id;
    FC_TRY_VOID(run_changes(connection, kHistorySql, platform.ids.new_uuid(), resource_id,
                            handoff.binding.bound_identity, handoff.marker.identity,
                            handoff.root_id, anchor_blob(handoff.marker), platform.clock.now_ms()));
    const std::string activity_id = platform.ids.new_uuid();
    FC_TRY_VOID(run_changes(connection, kModifiedActivitySql, activity_id, platform.clock.now_ms(),
                            resource_id));
    return record_activity_origin(connection, activity_id, resource_id, platform);
}

// The writes of the hand-off; gives whether a grant was withdrawn.
Result<bool> write_handoff(Connection& connection, const Handoff& handoff,
                           const platform::Services& platform) {
    const std::string& resource_id = handoff.binding.resource_id;
    const DocumentMarker& marker = handoff.marker;
    FC_TRY_VOID(revalidate_activity_scopes(connection, resource_id));
    FC_TRY(const int64_t withdrawn, run_changes(connection, kWithdrawGrantSql, resource_id));
    const auto naming = name_file(handoff.path);
    if (!naming) {
        return fail(continuity_conflict_error());
    }
    FC_TRY_VOID(run_changes(connection, kMoveResourceSql, marker.identity, naming->location,
                            naming->name, static_cast<double>(marker.size),
                            static_cast<double>(marker.modified_at), resource_id,
                            handoff.binding.bound_identity));
    FC_TRY(const int64_t advanced,
           run_changes(connection, kAdvanceAnchorSql, marker.identity, resource_id,
                       handoff.binding.bound_identity, handoff.binding.version));
    if (advanced != 1) {
        return fail(continuity_conflict_error());
    }
    FC_TRY_VOID(record_handoff(connection, handoff, platform));
    FC_TRY_VOID(rebuild_file_roots(connection, resource_id, handoff.path, kFileRootSql, platform));
    return withdrawn > 0;
}

// The second phase, under the exclusive store lock in one transaction.
Result<bool> hand_off(Store& store, const std::string& path, const DocumentMarker& marker,
                      uint64_t restores_seen) {
    const platform::Services& platform = store.platform();
    FC_TRY(auto session,
           WriteSession::begin(store, Transaction::Kind::Deferred, continuity_poison));
    Connection& connection = session.connection();
    if (store.restore_count.load() != restores_seen) {
        return fail(continuity_conflict_error());
    }
    FC_TRY(const auto handoff, decide_handoff(connection, path, marker, platform));
    if (!handoff) {
        return false;
    }
    FC_TRY_VOID(recheck_document_marker(platform.markers, path, marker));
    FC_TRY(const bool grant_withdrawn, write_handoff(connection, *handoff, platform));
    FC_TRY_VOID(recheck_document_marker(platform.markers, path, marker));
    // The document's file changed identity (and perhaps lost its grant): what is shown changed
    // only for its own activities and for activities about the file it was or is now.
    LibraryChange change;
    change.resources = {handoff->binding.resource_id};
    change.released = {handoff->binding.bound_identity};
    change.authorization = grant_withdrawn;
    FC_TRY_VOID(session.commit(change));
    return true;
}

// The hand-off of the file at `canonical`, met at `path`.
Result<bool> hand_off_at(Store& store, const std::string& path, const std::string& canonical,
                         uint64_t restores_seen) {
    FC_TRY(const bool tracked, tracked_without_lock(store, canonical));
    if (!tracked) {
        return false;
    }
    FC_TRY_VOID(refuse_final_link(store.platform().files, path));
    FC_TRY(const auto marker, read_document_marker(store.platform().markers, canonical, false));
    if (!marker.present) {
        return false;
    }
    return hand_off(store, canonical, marker, restores_seen);
}

}  // namespace

Result<bool> apply_document_change(Store& store, const std::string& path) {
    const uint64_t restores_seen = store.restore_count.load();
    FC_TRY(const auto canonical, canonical_document_path(store.platform().files, path));
    return hand_off_at(store, path, canonical, restores_seen);
}

Result<bool> apply_document_change_at_canonical(Store& store, const std::string& canonical) {
    return hand_off_at(store, canonical, canonical, store.restore_count.load());
}

}  // namespace ferncrest::core
