// A staged update: a verified package in the update cache together with "ready.json", the
// manifest of its release. It survives a restart: the first check afterwards brings it back.
#pragma once

#include "core/records/result.h"
#include "updates/update_state.h"

namespace ferncrest::updates {

// Turns a staged release found in the cache back into the phase "ready". Reads only. Success
// with nothing staged when "ready.json" is missing, or when its release is no longer newer than
// the running version (then "ready.json" is deleted; the package stays for the next download to
// remove). Failures: update_storage ("ready.json" unreadable or not JSON, its package missing,
// unreadable or too large, a failed deletion); update_failed with a standard-error line (not a
// usable release, or a package whose signature does not verify).
// The caller holds the update guard and has no pending release.
core::Status restore_ready_update(Updates& updates, StatusEvents& events);

}  // namespace ferncrest::updates
