/*
 * Ties a kept document to the object id on its file by writing a document_anchors row. One binding
 * reads the resource, asks for the tracking policy, reads or creates the file's object id, makes
 * sure no other resource holds it, stores the anchor and rechecks the file before the commit. The
 * sweep lists the tracked documents lacking an anchor, runs one such binding for each and records
 * the result in document_tracking_failures. The binding and the recording each open their own
 * session, one after the other.
 */
#include "core/continuity/anchor_binding.h"

#include <optional>
#include <vector>

#include "core/continuity/continuity_errors.h"
#include "core/continuity/document_marker.h"
#include "core/continuity/tracking_policy.h"
#include "core/library/session.h"
#include "core/records/app_error.h"

namespace ferncrest::core {
namespace {

constexpr std::string_view kDocumentSql =
    "SELECT location,identity,(favorite=1 OR EXISTS(SELECT 1 FROM workspace_resources WHERE "
    "resource_id=resources.id)) FROM resources WHERE id=? AND kind='file'";
// The root is not part of the test, so an id held under another tracking root counts as taken; the
// document's own row does not, which lets it be bound again.
constexpr std::string_view kAnchorTakenSql =
    "SELECT EXISTS(SELECT 1 FROM document_anchors WHERE volume=?1 AND anchor=?2 AND "
    "resource_id<>?3)";
// A first binding leaves binding_version to the column's default. Binding again replaces the other
// values and raises it by one, say from 4 to 5, so an UPDATE that expects version 4, as
// kAdvanceAnchorSql can, no longer matches.
constexpr std::string_view kStoreAnchorSql =
    "INSERT INTO document_anchors(resource_id,root_id,volume,anchor,bound_identity) "
    "VALUES(?1,?2,?3,?4,?5) ON CONFLICT(resource_id) DO UPDATE SET root_id=excluded.root_id,"
    "volume=excluded.volume,anchor=excluded.anchor,bound_identity=excluded.bound_identity,"
    "binding_version=document_anchors.binding_version+1";
constexpr std::string_view kClearFailureSql =
    "DELETE FROM document_tracking_failures WHERE resource_id=?";
constexpr std::string_view kStoreFailureSql =
    "INSERT INTO document_tracking_failures VALUES(?1,?2) ON CONFLICT(resource_id) DO UPDATE SET "
    "error_json=excluded.error_json";

struct BindingCandidate {
    std::string location;
    std::string identity;
    bool kept = false;
};

Result<BindingCandidate> read_candidate(Connection& connection, const std::string& resource_id) {
    FC_TRY(const auto row, first_row(connection, kDocumentSql, resource_id));
    // No row means the id is unknown or does not belong to a file. That gives database_error,
    // whereas a file that is merely not kept is refused later with continuity_conflict.
    if (!row) {
        return fail(database_error());
    }
    BindingCandidate candidate;
    FC_TRY_VOID(read_columns(*row, candidate.location, candidate.identity, candidate.kept));
    return candidate;
}

// The file's marker with its object id, once the file is shown to be the recorded one: the id is
// only ever created on that file.
Result<DocumentMarker> mark_recorded_file(const platform::DocumentMarkers& markers,
                                          const BindingCandidate& candidate) {
    // This reading creates nothing, so a different file now at the location is refused before it
    // can be given an object id.
    FC_TRY(const auto before, read_document_marker(markers, candidate.location, false));
    if (before.identity != candidate.identity) {
        return fail(continuity_conflict_error());
    }
    FC_TRY(auto marked, read_document_marker(markers, candidate.location, true));
    // The path may lead to another file by the second reading, so the identity is compared again;
    // a marker still without an object id cannot serve as an anchor.
    if (marked.identity != before.identity || !marked.present) {
        return fail(continuity_conflict_error());
    }
    return marked;
}

Result<bool> anchor_taken(Connection& connection, const DocumentMarker& marker,
                          const std::string& resource_id) {
    FC_TRY(const auto row, first_row(connection, kAnchorTakenSql, volume_text(marker),
                                     anchor_blob(marker), resource_id));
    if (!row) {
        return fail(database_error());
    }
    return row->get_bool(0);
}

Status store_anchor(Connection& connection, const std::string& resource_id,
                    const std::string& root_id, const DocumentMarker& marker,
                    const std::string& identity) {
    return run_cached(connection, kStoreAnchorSql, resource_id, root_id, volume_text(marker),
                      anchor_blob(marker), identity);
}

Status clear_failure(Connection& connection, const std::string& resource_id) {
    return run_cached(connection, kClearFailureSql, resource_id);
}

Status store_failure(Connection& connection, const std::string& resource_id,
                     const AppError& error) {
    return run_cached(connection, kStoreFailureSql, resource_id,
                      records::write_app_error_json(error));
}

// The binding's decisions and writes, inside its transaction.
Status bind_in_transaction(Store& store, Connection& connection, const std::string& resource_id) {
    const platform::Services& platform = store.platform();
    FC_TRY(const auto candidate, read_candidate(connection, resource_id));
    if (!candidate.kept) {
        return fail(continuity_conflict_error());
    }
    FC_TRY(const auto root_id, tracking_policy_for(connection, candidate.location, platform));
    if (!root_id) {
        return fail(continuity_conflict_error());
    }
    // An object id created on the file is not undone with the transaction, so the kept and policy
    // checks come first. Whether the id is taken can only be asked once it is known.
    FC_TRY(const auto marker, mark_recorded_file(platform.markers, candidate));
    FC_TRY(const bool taken, anchor_taken(connection, marker, resource_id));
    if (taken) {
        return fail(continuity_conflict_error());
    }
    FC_TRY_VOID(store_anchor(connection, resource_id, *root_id, marker, candidate.identity));
    FC_TRY_VOID(clear_failure(connection, resource_id));
    // This is the last step before the caller commits: if the recheck fails, its error is returned
    // and the anchor is never committed.
    return recheck_document_marker(platform.markers, candidate.location, marker);
}

// The kept documents without an anchor that a policy tracks now, in the order the database gives.
Result<std::vector<std::string>> unbound_tracked_documents(Store& store) {
    static const std::string kUnboundSql =
        "SELECT r.id,r.location FROM resources r LEFT JOIN document_anchors a ON "
        "a.resource_id=r.id WHERE " +
        std::string(kKeptDocumentSql) + " AND a.resource_id IS NULL";
    FC_TRY(auto lease, store.connections.lease(ConnectionUse::read));
    Connection& connection = *lease;
    FC_TRY(const auto statement, connection.prepare(kUnboundSql));
    struct Row {
        std::string id;
        std::string location;
    };
    // The rows are all collected before the first policy question, which runs on the same
    // connection.
    FC_TRY(const auto rows, collect_rows(*statement, [](const Statement& row) -> Result<Row> {
               Row read;
               FC_TRY_VOID(read_columns(row, read.id, read.location));
               return read;
           }));
    std::vector<std::string> tracked;
    for (const auto& row : rows) {
        FC_TRY(const auto root_id, tracking_policy_for(connection, row.location, store.platform()));
        if (root_id) {
            tracked.push_back(row.id);
        }
    }
    return tracked;
}

// Records the outcome of one binding, under the exclusive store lock and without a transaction.
Status record_outcome(Store& store, const std::string& resource_id, const Status& outcome) {
    FC_TRY(auto session, WriteSession::open(store, continuity_poison));
    if (!outcome) {
        return store_failure(session.connection(), resource_id, outcome.error());
    }
    return clear_failure(session.connection(), resource_id);
}

}  // namespace

Status bind_document_anchor(Store& store, const std::string& resource_id) {
    FC_TRY(auto session,
           WriteSession::begin(store, Transaction::Kind::Deferred, continuity_poison));
    FC_TRY_VOID(bind_in_transaction(store, session.connection(), resource_id));
    LibraryChange change;
    change.resources = {resource_id};
    return session.commit(change);
}

Status sweep_document_anchors(Store& store) {
    FC_TRY(const auto documents, unbound_tracked_documents(store));
    for (const auto& resource_id : documents) {
        // The outcome is held as a value instead of being returned on failure, so the loop goes
        // on. The binding's session ends inside the call, before record_outcome opens its own
        // under the same lock.
        const Status outcome = bind_document_anchor(store, resource_id);
        FC_TRY_VOID(record_outcome(store, resource_id, outcome));
    }
    return {};
}

}  // namespace ferncrest::core
