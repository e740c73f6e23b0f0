// The continuity hand-off: before the library looks at a file it meets by path (scanning, adding,
// the watcher's refresh, finding a resource's file), a document whose file a save replaced is
// moved over to the new file, so it is met under its new identity, already recorded.
#pragma once

#include <string>

#include "core/store/errors.h"
#include "core/store/store.h"

namespace ferncrest::core {

// Hands the tracked document whose anchor the file at `path` carries over to that file, when the
// file replaced the document's recorded one: the resource keeps its id, workspaces, favourite and
// history, and takes the file's identity, path, name, size and time. True when a hand-off was
// committed, false when there was nothing to hand off (no tracking location, no object id, no
// document bound to it, the same file, or the recorded file still in place so that this one is a
// copy).
//
// The caller holds no store lock. A first phase decides without the lock; a second repeats the
// decisive checks under the exclusive store lock in one transaction, rechecks the file before
// and after writing, and writes all or nothing. A path that cannot be canonicalised gives
// resource_unavailable; inside a tracking location an unreadable marker gives its own code; a
// poisoned lock, a restore since the first phase, a binding clash or a file that changed
// meanwhile give continuity_conflict.
Result<bool> apply_document_change(Store& store, const std::string& path);

// apply_document_change for a path known to be its own canonical form (a file a scan walked and
// found at its canonical path), which is not canonicalised again.
Result<bool> apply_document_change_at_canonical(Store& store, const std::string& canonical);

}  // namespace ferncrest::core
