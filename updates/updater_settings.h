// What the updater needs to reach and trust the update service: the manifest endpoints, the
// public key that signs the packages, the platform words, and the limits of every wait.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "updates/platform_triple.h"

namespace ferncrest::updates {

using std::chrono::milliseconds;

// Every wait and pause of the updater. Tests shorten them; the application uses the defaults.
struct UpdateTimings {
    milliseconds manifest_exchange{30'000};   // the whole release-manifest request
    milliseconds connect{30'000};             // each connection set-up of a download
    milliseconds response_head{30'000};       // from sending a package request to its head
    milliseconds body_chunk{30'000};          // each wait for the next piece of a package
    milliseconds retry_pause_unit{1'000};     // attempt n of a download waits n × this first
    milliseconds progress_interval{100};      // at most one progress event per interval
    milliseconds first_check{5'000};          // from start-up to the periodic task's first pass
    milliseconds check_interval{21'600'000};  // from the end of a pass to the next one
};

struct UpdaterSettings {
    // Manifest addresses, each with the placeholders {{current_version}}, {{target}}, {{arch}}
    // and {{bundle_type}} (also percent-encoded); only https is ever requested.
    std::vector<std::string> endpoints;
    // The base64 text of the minisign public key file that release signatures must verify
    // against.
    std::string pubkey;
    PlatformTriple platform;
    UpdateTimings timings;
    // A PEM bundle trusted besides the system's store. Only tests set it (their own authority).
    std::optional<std::filesystem::path> extra_ca_file;
};

// The settings of this build: its endpoint, its public key, its platform words and the standard
// timings. Nothing here is read from the environment, except the two end-to-end test hooks in a
// build made with FERNCREST_E2E_HOOKS (FERNCREST_E2E_UPDATER_ENDPOINT and
// FERNCREST_E2E_UPDATER_CA), which never exist in a release.
UpdaterSettings build_updater_settings();

// The User-Agent of the updater's requests: "FernCrest-updater/{version}".
std::string updater_user_agent(const std::string& current_version);

}  // namespace ferncrest::updates
