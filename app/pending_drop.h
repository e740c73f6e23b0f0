// The one pending drop: files dropped on the window, screened, and kept under a token until the
// page imports or forgets them. The window's drop events make it (app/drop_protocol.h), the drop
// commands claim, release and cancel it (app/commands/drops.h). Every function here runs with
// the drop state's lock held and does no file, database or event work.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/owned_lock.h"
#include "core/locations/ingest.h"
#include "core/records/imports.h"
#include "core/store/errors.h"

namespace ferncrest::app {

using MonotonicTime = std::chrono::steady_clock::time_point;

// Where the files of a drop go: a workspace id, or none.
using DropDestination = std::optional<std::string>;

// A drop is forgotten by the first claim made this long after it arrived, or later.
inline constexpr std::chrono::seconds kDropLifetime{300};
// A drop holds 1 to this many paths, repeats counted.
inline constexpr size_t kMaxDroppedPaths = 1000;

struct PendingDrop {
    std::string token;                      // a new UUID per drop
    std::vector<core::IngestItem> items;    // empty until `ready`; in drop order
    std::optional<DropDestination> target;  // unset until the first accepted claim fixes it
    MonotonicTime created_at;
    bool in_progress = false;  // an import holds the drop
    bool ready = false;        // the screened items are stored
};

// What the drop state's lock guards.
struct DropSlot {
    std::optional<PendingDrop> pending;
    uint64_t drag_count = 0;  // paths of the drag over the window
};

using DropState = base::OwnedMutex<DropSlot>;

// Claims the pending drop `token` for an import into `requested` at `now`: the items to import,
// or expired_drop (nothing pending, another token, or a drop 300 s old or older, which is then
// forgotten whatever the token), drop_preparing, drop_in_progress or drop_target_changed.
core::Result<std::vector<core::IngestItem>> claim_drop(DropSlot& slot, std::string_view token,
                                                       const DropDestination& requested,
                                                       MonotonicTime now);

// After a successful import of `token`: keeps only the items reported not_authorized (for a
// second, authorised import into the same destination) and forgets the drop when none is left.
// Does nothing unless the slot holds that token with an import running.
void release_drop(DropSlot& slot, std::string_view token, const core::ImportResult& result);

// After a failed import of `token`: the drop waits again with its items and its destination.
void abandon_claim(DropSlot& slot, std::string_view token);

// Forgets the pending drop when it is `token`, in any state: whether it was.
bool cancel_pending_drop(DropSlot& slot, std::string_view token);

// A drop of `paths` (file-system bytes, in drop order) arriving at `now`: when 1 to 1,000 paths
// came (repeats counted), replaces whatever the slot held with a new drop `token` and gives the
// distinct path texts (invalid UTF-8 replaced by U+FFFD) in first-seen order; otherwise leaves
// the slot alone and gives invalid_input. Either way no drag is over the window afterwards.
core::Result<std::vector<std::string>> begin_drop(DropSlot& slot,
                                                  const std::vector<std::string>& paths,
                                                  std::string token, MonotonicTime now);

// Stores the screened items of drop `token`: false (and nothing stored) when the slot no longer
// holds that token or its items are stored already.
bool store_screened_items(DropSlot& slot, std::string_view token,
                          std::vector<core::IngestItem> items);

}  // namespace ferncrest::app
