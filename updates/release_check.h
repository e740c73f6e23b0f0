// The release check: asks the update service for its release manifest and decides whether a
// release newer than the running version exists.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <string_view>

#include "updates/release_manifest.h"
#include "updates/updater_settings.h"

namespace ferncrest::updates {

// For each endpoint in order: one GET (Accept: application/json, the updater's User-Agent, https
// only, certificate and host name verified) bounded as a whole by the manifest time limit. A
// transport failure or an invalid manifest is remembered and the next endpoint is tried; a status
// outside 2xx is skipped; 204 means no release at once; a body that cannot be read in time, is too
// large or is not JSON (a repeated key included) fails at once. Then the newer decision and the
// platform choice of choose_release. Failures are details for standard error.
boost::asio::awaitable<ReleaseResult> check_release(const UpdaterSettings& settings,
                                                    std::string current_version);

}  // namespace ferncrest::updates
