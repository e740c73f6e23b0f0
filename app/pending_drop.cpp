/*
 * Keeps the state of a single drop as it moves from arrival through screening to import.
 * begin_drop puts a new drop in the slot, store_screened_items makes it ready, and claim_drop
 * marks it in progress and hands out its items. The claim then ends in release_drop or
 * abandon_claim. The token ties these steps together: a step that comes with the token of a drop
 * since cancelled or replaced finds nothing to change.
 */
#include "app/pending_drop.h"

#include <set>
#include <unordered_set>

#include "base/utf8.h"

namespace ferncrest::app {
namespace {

core::AppError expired_drop() {
    return core::AppError::make("expired_drop", "拖入记录已过期，请重新拖入",
                                "The drop has expired. Drop the files again.");
}

core::AppError drop_preparing() {
    return core::AppError::make("drop_preparing", "正在确认拖入文件，请稍候",
                                "The dropped files are being checked. Please wait.");
}

core::AppError drop_in_progress() {
    return core::AppError::make("drop_in_progress", "正在处理这次拖入，请稍候",
                                "This drop is being processed. Please wait.");
}

core::AppError drop_target_changed() {
    return core::AppError::make("drop_target_changed", "拖入目标已变化，请重新拖入",
                                "The drop destination has changed. Drop the files again.");
}

core::AppError drop_count_refused() {
    return core::AppError::make("invalid_input", "每次请拖入 1–1000 个文件",
                                "Drop between 1 and 1,000 files at a time.");
}

// Whole seconds from `from` to `to`; zero when `to` lies before `from`.
std::chrono::seconds age(MonotonicTime from, MonotonicTime to) {
    if (to < from) {
        return std::chrono::seconds(0);
    }
    return std::chrono::duration_cast<std::chrono::seconds>(to - from);
}

// The pending drop if it carries `token`, else null. The pointer goes into the slot, so it is dead
// once `pending` is reset or replaced.
PendingDrop* holding(DropSlot& slot, std::string_view token) {
    if (!slot.pending || slot.pending->token != token) {
        return nullptr;
    }
    return &*slot.pending;
}

}  // namespace

core::Result<std::vector<core::IngestItem>> claim_drop(DropSlot& slot, std::string_view token,
                                                       const DropDestination& requested,
                                                       MonotonicTime now) {
    if (!slot.pending) {
        return core::fail(expired_drop());
    }
    // Tested before the token, so a stale drop is cleared by a claim for another one too. Seconds
    // are cut, not rounded: at 299.9 s the age is 299 and the claim can still pass, at 300 s it
    // cannot.
    if (age(slot.pending->created_at, now) >= kDropLifetime) {
        slot.pending.reset();
        return core::fail(expired_drop());
    }
    PendingDrop* drop = holding(slot, token);
    if (drop == nullptr) {
        return core::fail(expired_drop());
    }
    if (!drop->ready) {
        return core::fail(drop_preparing());
    }
    if (drop->in_progress) {
        return core::fail(drop_in_progress());
    }
    // The outer optional says whether a claim has fixed the destination, the inner one whether
    // that is a workspace. After a first claim with no workspace, a claim for workspace "a" is
    // refused.
    if (drop->target && *drop->target != requested) {
        return core::fail(drop_target_changed());
    }
    drop->target = requested;
    drop->in_progress = true;
    // Returns a copy; the drop keeps its items so that a failed import can be claimed again.
    return drop->items;
}

// An item leaves the drop whatever its outcome, unless it was not_authorized: of three items with
// one refused, that one stays. `created_at` is not renewed, so the second import must be claimed
// within the first lifetime.
void release_drop(DropSlot& slot, std::string_view token, const core::ImportResult& result) {
    PendingDrop* drop = holding(slot, token);
    if (drop == nullptr || !drop->in_progress) {
        return;
    }
    // Views into `result`, which outlives this set.
    std::set<std::string_view> refused;
    for (const core::ImportItem& item : result.items) {
        if (item.status == "not_authorized") {
            refused.insert(item.path);
        }
    }
    std::erase_if(drop->items,
                  [&](const core::IngestItem& item) { return !refused.contains(item.path); });
    drop->in_progress = false;
    if (drop->items.empty()) {
        slot.pending.reset();
    }
}

// The destination stays fixed, so a retry must name the same one.
void abandon_claim(DropSlot& slot, std::string_view token) {
    if (PendingDrop* drop = holding(slot, token)) {
        drop->in_progress = false;
    }
}

// Works during an import as well; the release or abandon that follows then finds no such token.
bool cancel_pending_drop(DropSlot& slot, std::string_view token) {
    if (holding(slot, token) == nullptr) {
        return false;
    }
    slot.pending.reset();
    return true;
}

core::Result<std::vector<std::string>> begin_drop(DropSlot& slot,
                                                  const std::vector<std::string>& paths,
                                                  std::string token, MonotonicTime now) {
    slot.drag_count = 0;
    if (paths.empty() || paths.size() > kMaxDroppedPaths) {
        return core::fail(drop_count_refused());
    }
    std::vector<std::string> distinct;
    std::unordered_set<std::string> seen;
    for (const std::string& path : paths) {
        // Compared after replacement, so two paths that differ just in invalid bytes can become
        // one entry.
        std::string text = base::replace_invalid_utf8(path);
        if (seen.insert(text).second) {
            distinct.push_back(std::move(text));
        }
    }
    // The last two values are `in_progress` and `ready`, in that order; claims are refused until
    // the screened items arrive.
    slot.pending = PendingDrop{std::move(token), {}, std::nullopt, now, false, false};
    return distinct;
}

bool store_screened_items(DropSlot& slot, std::string_view token,
                          std::vector<core::IngestItem> items) {
    PendingDrop* drop = holding(slot, token);
    // Items are stored once per drop, so a repeated call cannot bring back those a release has
    // removed.
    if (drop == nullptr || drop->ready) {
        return false;
    }
    drop->items = std::move(items);
    drop->ready = true;
    return true;
}

}  // namespace ferncrest::app
