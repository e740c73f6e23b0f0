#include "updates/update_check.h"

#include "updates/cache_files.h"
#include "updates/cache_io.h"
#include "updates/download.h"
#include "updates/release_check.h"
#include "updates/staged_release.h"
#include "updates/update_failures.h"
#include "updates/version_order.h"

namespace ferncrest::updates {
namespace {

using boost::asio::awaitable;

// Restores a staged release when nothing is pending. When the restore fails, a "ready.json" that
// exists is removed (so the next check goes on without it) and the restore's error returned.
core::Status restore_when_nothing_pending(Updates& updates, StatusEvents& events) {
    if (updates.pending()) {
        return {};
    }
    auto restored = restore_ready_update(updates, events);
    if (restored) {
        return {};
    }
    const auto ready_path = updates.cache_dir() / kReadyFileName;
    if (file_length(ready_path) && remove_file(ready_path)) {
        return core::fail(update_storage());
    }
    return restored;
}

// True when the staged release stays: its version is above the found one, or it is the found
// release itself (same version and signature texts).
bool staged_release_stays(const Updates& updates, const UpdateRelease& found) {
    const std::optional<UpdateRelease> staged = updates.pending();
    if (!staged) {
        return false;
    }
    const auto staged_version = parse_release_version(staged->version);
    const auto found_version = parse_release_version(found.version);
    if (staged_version && found_version &&
        std::is_gt(compare_versions(*staged_version, *found_version))) {
        return true;
    }
    return staged->version == found.version && staged->signature == found.signature;
}

}  // namespace

awaitable<core::Status> run_update_check(Updates& updates, StatusEvents& events, bool download) {
    if (!updates.configured()) {
        co_return core::fail(update_unconfigured());
    }
    if (create_folders(updates.cache_dir())) {
        co_return core::fail(update_storage());
    }
    FC_CO_TRY_VOID(restore_when_nothing_pending(updates, events));
    const bool was_ready = update_status(updates).phase == UpdatePhase::ready;
    if (!was_ready) {
        mark_checking(updates, events);
    }
    auto checking = check_release(updates.settings(), updates.current_version());
    auto found = co_await std::move(checking);
    if (!found) {
        co_return core::fail(update_failed_error(found.error()));
    }
    if (!*found) {
        if (!was_ready) {
            mark_up_to_date(updates, events);
        }
        co_return core::Status();
    }
    const UpdateRelease& release = **found;
    if (was_ready && staged_release_stays(updates, release)) {
        co_return core::Status();
    }
    mark_available(updates, events, release);
    if (!download && !update_status(updates).automatic_download) {
        co_return core::Status();
    }
    auto downloading = download_update(updates, events);
    co_return co_await std::move(downloading);
}

awaitable<UpdateStatus> check_update(Updates& updates, StatusEvents& events, bool download) {
    auto permit = updates.guard().try_acquire();
    if (!permit) {
        co_return update_status(updates);
    }
    auto checking = run_update_check(updates, events, download);
    auto outcome = co_await std::move(checking);
    if (!outcome) {
        mark_update_error(updates, events, outcome.error());
    }
    co_return update_status(updates);  // the permit goes back after the snapshot
}

}  // namespace ferncrest::updates
