/*
 * Rebuilds the "ready" state from the cache by sending the stored manifest through the same
 * reading and version decision as an online answer, then loading and verifying the package. The
 * phase changes only in the last step, so a failure on the way leaves the update state untouched.
 */
#include "updates/staged_release.h"

#include "base/json_strict.h"
#include "updates/cache_files.h"
#include "updates/cache_io.h"
#include "updates/package_files.h"
#include "updates/package_verification.h"
#include "updates/release_manifest.h"
#include "updates/update_failures.h"

namespace ferncrest::updates {

core::Status restore_ready_update(Updates& updates, StatusEvents& events) {
    const auto ready_path = updates.cache_dir() / kReadyFileName;
    auto text = read_whole_file(ready_path, kJsonDocumentLimit);
    if (!text) {
        if (is_not_found(text.error())) {
            return {};
        }
        return core::fail(update_storage());
    }
    auto document = base::parse_json_strict(*text);
    if (!document) {
        return core::fail(update_storage());
    }
    auto release =
        release_from_manifest(*document, updates.current_version(), updates.settings().platform);
    if (!release) {
        return core::fail(update_failed_error(release.error()));
    }
    // Typically the staged version is now the running one. Deciding this first avoids reading the
    // package at all.
    if (!*release) {
        if (remove_file(ready_path)) {
            return core::fail(update_storage());
        }
        return {};
    }
    auto package = read_package(package_path(updates.cache_dir(), **release));
    if (!package) {
        return core::fail(std::move(package).error());
    }
    // The signature is checked again on the bytes just read, since the cached file may have
    // changed since it was stored.
    if (auto verified = verify_package(updates.settings().pubkey, **release, *package); !verified) {
        return core::fail(update_failed_error(verified.error()));
    }
    mark_ready_restored(updates, events, **release, package->size());
    return {};
}

}  // namespace ferncrest::updates
