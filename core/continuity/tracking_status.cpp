/*
 * Reports the stored policies and, for each kept document under a tracking location, whether its
 * anchor holds. Both lists are read in full through one read session; the documents are then
 * walked one at a time, first through the policy question and then through the checks of the
 * document itself. Failures of the lists or of the policy question leave the call, while a
 * document's own trouble is placed in its entry so the others are still reported. The final anchor
 * check takes a marker that was already read, so it can be used apart from the report.
 */
#include "core/continuity/tracking_status.h"

#include <vector>

#include "core/continuity/continuity_errors.h"
#include "core/continuity/tracking_policy.h"
#include "core/library/library_sql.h"
#include "core/library/session.h"
#include "core/records/app_error.h"

namespace ferncrest::core {
namespace {

// Disabled policies are listed too, with their flag; the join drops those whose location is
// inactive or has no row.
constexpr std::string_view kPoliciesSql =
    "SELECT p.root_id,p.enabled FROM document_tracking_policies p JOIN scan_roots s ON "
    "s.id=p.root_id WHERE s.active=1";
// All four values must agree in one row. SQL equality is never true for NULL, so a missing anchor
// or identity yields false and not an error.
constexpr std::string_view kAnchorMatchesSql =
    "SELECT EXISTS(SELECT 1 FROM document_anchors WHERE resource_id=?1 AND volume=?2 AND "
    "anchor=?3 AND bound_identity=?4)";

// One kept document as listed, before its live check.
struct DocumentRow {
    std::string id;
    std::string name;
    std::string location;
    std::optional<std::string> identity;  // none for a resource never identified
    // None when the document has no anchor row; otherwise the file identity that row was bound to.
    std::optional<std::string> bound_identity;
    // Still JSON text here; it is parsed only when the document is described.
    std::optional<std::string> stored_failure;
};

Result<std::vector<TrackingPolicy>> read_policies(Connection& connection) {
    FC_TRY(const auto statement, connection.prepare(kPoliciesSql));
    return collect_rows(*statement, [](const Statement& row) -> Result<TrackingPolicy> {
        TrackingPolicy policy;
        FC_TRY_VOID(read_columns(row, policy.root_id, policy.enabled));
        return policy;
    });
}

Result<std::vector<DocumentRow>> read_kept_documents(Connection& connection) {
    // Built once, because the shared condition is appended at run time; that condition names the
    // alias `r`, which must stay on resources. The left joins keep documents that have no anchor
    // or no failure row.
    static const std::string kDocumentsSql =
        "SELECT r.id,r.name,r.location,r.identity,a.bound_identity,f.error_json FROM resources r "
        "LEFT JOIN document_anchors a ON a.resource_id=r.id LEFT JOIN document_tracking_failures "
        "f ON f.resource_id=r.id WHERE " +
        std::string(kKeptDocumentSql);
    FC_TRY(const auto statement, connection.prepare(kDocumentsSql));
    return collect_rows(*statement, [](const Statement& row) -> Result<DocumentRow> {
        DocumentRow document;
        FC_TRY_VOID(read_columns(row, document.id, document.name, document.location,
                                 document.identity, document.bound_identity,
                                 document.stored_failure));
        return document;
    });
}

// What is wrong with the document now, found on disk and in its anchor row.
std::optional<AppError> live_problem(Connection& connection, const DocumentRow& document,
                                     const platform::DocumentMarkers& markers) {
    // The `false` keeps the read from creating an object id, since asking for the status must not
    // change the file.
    const auto marker = read_document_marker(markers, document.location, false);
    if (!marker) {
        return marker.error();
    }
    return anchor_established(connection, document.id, document.identity, document.bound_identity,
                              *marker);
}

// The stored failure of the last binding, when it reads as an error.
std::optional<AppError> stored_failure(const DocumentRow& document) {
    if (!document.stored_failure) {
        return std::nullopt;
    }
    auto error = records::read_app_error_json(*document.stored_failure);
    // Text that cannot be parsed counts as no stored failure, so the live check still runs and
    // decides.
    if (!error) {
        return std::nullopt;
    }
    return std::move(*error);
}

TrackedDocument describe(Connection& connection, const DocumentRow& document,
                         const platform::DocumentMarkers& markers) {
    // With a stored failure the live check is skipped, and the file's marker is not read.
    TrackedDocument tracked{document.id, document.name, false, stored_failure(document)};
    if (!tracked.error) {
        tracked.error = live_problem(connection, document, markers);
    }
    // No error is not enough: a document with recorded identity A, a file that is still A and no
    // anchor passes the live check, yet is not established because nothing was ever bound.
    tracked.established =
        document.bound_identity && document.bound_identity == document.identity && !tracked.error;
    return tracked;
}

}  // namespace

Result<DocumentTrackingStatus> document_tracking_status(Store& store) {
    FC_TRY(auto session, ReadSession::open(store, continuity_poison));
    Connection& connection = session.connection();
    DocumentTrackingStatus status;
    FC_TRY(status.roots, read_policies(connection));
    FC_TRY(const auto documents, read_kept_documents(connection));
    for (const auto& document : documents) {
        FC_TRY(const auto root_id,
               tracking_policy_for(connection, document.location, store.platform()));
        // A document that no location tracks is left out of the list, not reported as an error.
        if (root_id) {
            status.files.push_back(describe(connection, document, store.platform().markers));
        }
    }
    return status;
}

std::optional<AppError> anchor_established(Connection& connection, std::string_view resource_id,
                                           const std::optional<std::string>& identity,
                                           const std::optional<std::string>& bound_identity,
                                           const DocumentMarker& marker) {
    // Without a marker the anchor is passed as none, so the query finds no row; that is acceptable
    // below only for a document that has no anchor yet.
    const auto anchor =
        marker.present ? std::optional<std::vector<uint8_t>>(anchor_blob(marker)) : std::nullopt;
    const auto matches = query_bool(connection, kAnchorMatchesSql, resource_id, volume_text(marker),
                                    anchor, identity);
    if (!matches) {
        return matches.error();
    }
    // The file must be the recorded one in either case. With identity A and no anchor, a file A
    // passes; once bound, A also needs the matching row; a file B conflicts whether bound or not.
    if (marker.identity == identity && (!bound_identity || *matches)) {
        return std::nullopt;
    }
    return continuity_conflict_error();
}

}  // namespace ferncrest::core
