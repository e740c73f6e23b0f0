/*
 * Assembles the updater's settings from the build's constants, with environment overrides compiled
 * in only for end-to-end tests, and forms the User-Agent text.
 */
#include "updates/updater_settings.h"

#include <cstdlib>

#include "updates/build_settings.h"

namespace ferncrest::updates {

UpdaterSettings build_updater_settings() {
    UpdaterSettings settings;
    settings.endpoints.emplace_back(build::kUpdaterEndpoint);
    settings.pubkey = std::string(build::kUpdaterPubkey);
    settings.platform = build_platform_triple();
#if defined(FERNCREST_E2E_HOOKS)
    // An empty variable counts as unset, so the built-in endpoint stays.
    if (const char* endpoint = std::getenv("FERNCREST_E2E_UPDATER_ENDPOINT");
        endpoint != nullptr && *endpoint != '\0') {
        // Replaces the whole list, so the built-in endpoint is not kept as a fallback.
        settings.endpoints = {endpoint};
    }
    if (const char* ca = std::getenv("FERNCREST_E2E_UPDATER_CA"); ca != nullptr && *ca != '\0') {
        settings.extra_ca_file = std::filesystem::path(ca);
    }
#endif
    return settings;
}

std::string updater_user_agent(const std::string& current_version) {
    return "FernCrest-updater/" + current_version;
}

}  // namespace ferncrest::updates
