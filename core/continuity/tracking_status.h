// The document tracking status behind `document_tracking`: the stored policies of the active
// locations, and for each kept document that a policy tracks now whether its anchor still holds,
// or why not. It only reads: no row is written and no object id created.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/continuity/document_marker.h"
#include "core/records/tracking.h"
#include "core/store/database.h"
#include "core/store/errors.h"
#include "core/store/store.h"

namespace ferncrest::core {

// The status, read under the shared store lock (poisoned: continuity_conflict) on a connection
// of its own. A document's own problem (an unreadable marker, an anchor that no longer matches,
// a failed check, a stored binding failure, which wins) becomes its `error`; only a failure of the
// listings or of a policy question fails the whole call.
Result<DocumentTrackingStatus> document_tracking_status(Store& store);

// The live check of one document whose marker was read: none when its file is still the
// recorded one and either it has no anchor yet (`bound_identity` none) or its anchor row matches
// the file's object id; otherwise continuity_conflict, or the database failure of the check. A
// resource without identity never holds.
std::optional<AppError> anchor_established(Connection& connection, std::string_view resource_id,
                                           const std::optional<std::string>& identity,
                                           const std::optional<std::string>& bound_identity,
                                           const DocumentMarker& marker);

}  // namespace ferncrest::core
