// Binding tracked documents to their object ids (anchors), and the sweep that binds every tracked
// document still without one, recording each document's failure for the tracking status.
#pragma once

#include <string>

#include "core/store/errors.h"
#include "core/store/store.h"

namespace ferncrest::core {

// Gives the file of one tracked document an object id if it has none and records it as the
// document's anchor with the file's identity now, under the exclusive store lock in one
// transaction that raises revision. continuity_conflict when the lock is poisoned, the resource
// is not a kept document, no policy tracks its location, the file at its location is not the
// recorded one (checked before and after creating the id), the id is another resource's anchor
// or the file changed meanwhile; marker failures keep their codes. Only an object id created on
// the file stays after a failure.
Status bind_document_anchor(Store& store, const std::string& resource_id);

// Binds every kept, tracked document without an anchor, one binding (and one lock) at a time,
// and records each outcome: a failure row with the error's JSON, or none. A failed binding never
// stops the sweep; a failure of the listing, of a policy question, of the lock (poisoned:
// continuity_conflict) or of recording an outcome does, and is returned.
Status sweep_document_anchors(Store& store);

}  // namespace ferncrest::core
