// The resumable, verified download of the pending release's package into the update cache.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <string>
#include <vector>

#include "core/records/result.h"
#include "updates/update_release.h"
#include "updates/update_state.h"

namespace ferncrest::updates {

// Downloads the pending release's package, verifies it and stages it: "ready.json" written,
// packages of other releases removed, phase "ready". Up to three attempts (the release's address,
// then its mirrors in order, the last candidate repeated), each resuming the package file from
// its size with a byte range, with pauses of 1 and 2 retry units before attempts 1 and 2. Every
// wait is bounded and every size is checked against the package limit. Failures: update_storage
// or update_failed (with a standard-error line); the partial file stays for the next check.
// Runs inside an update check, with the update guard held.
boost::asio::awaitable<core::Status> download_update(Updates& updates, StatusEvents& events);

// The download candidates: the release's address, then each element of the manifest's "mirrors"
// array (ignored when not an array), each of which must be a text holding an absolute https URL.
// The failure's detail: "invalid mirror" or "HTTPS mirror required".
Expected<std::vector<std::string>, std::string> download_candidates(const UpdateRelease& release);

}  // namespace ferncrest::updates
