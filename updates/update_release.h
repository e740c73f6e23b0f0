// A release that the update service announced and that is newer than the running application.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace ferncrest::updates {

// Version and signature text together identify a release (and name its package file).
struct UpdateRelease {                 // NOLINT(bugprone-exception-escape): nlohmann::json member
    std::string version;               // normal semantic-version form, no leading "v"
    std::optional<std::string> notes;  // the manifest's release notes, if any
    std::string download_url;          // the chosen package address, as parsed
    std::string signature;             // the chosen signature text, byte for byte
    nlohmann::json raw;                // the whole manifest object as received ("ready.json")
};

}  // namespace ferncrest::updates
