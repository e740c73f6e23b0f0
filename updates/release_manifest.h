// The release manifest of the update service: the request address made from an endpoint, the
// reading of the manifest, the decision whether its release is newer than the running version,
// and the choice of the package for this platform.
//
// A manifest is one JSON object:
//   "version" (or "name", never both): text, leading "v" characters allowed, then a semantic
//       version;
//   "notes": text or null; "pub_date": an RFC 3339 date-time, or null;
//   "platforms": null, or an object from platform key to {"url": absolute URL, "signature": text};
//       when present, the top-level "url" and "signature" are not used;
//   "url", "signature": the package of every platform, both required without "platforms".
// Other keys (among them "mirrors", read by the download) are not looked at here.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/expected.h"
#include "updates/platform_triple.h"
#include "updates/update_release.h"
#include "updates/version_order.h"

namespace ferncrest::updates {

struct PlatformEntry {
    std::string url;  // as parsed
    std::string signature;
};

struct ReleaseManifest {
    SemanticVersion version;
    std::optional<std::string> notes;
    std::optional<std::map<std::string, PlatformEntry>> platforms;
    std::optional<PlatformEntry> everywhere;  // top-level url and signature, without platforms
};

// Failures are short English details for standard error.
using ManifestResult = Expected<ReleaseManifest, std::string>;
using ReleaseResult = Expected<std::optional<UpdateRelease>, std::string>;

// The request address of an endpoint: the placeholders {{current_version}}, {{target}}, {{arch}}
// and {{bundle_type}} (first in their percent-encoded form "%7B%7B…%7D%7D") replaced everywhere,
// the version with controls, "+" and non-ASCII bytes percent-encoded; then parsed as a URL.
Expected<std::string, std::string> endpoint_url(std::string_view endpoint,
                                                std::string_view current_version,
                                                const PlatformTriple& platform);

ManifestResult read_release_manifest(const nlohmann::json& document);

// Reads `document` as a manifest and decides (see choose_release).
ReleaseResult release_from_manifest(const nlohmann::json& document,
                                    std::string_view current_version,
                                    const PlatformTriple& platform);

// The decision on `manifest`, read from `document`: nothing when its version is not greater than
// the running one (whatever its platforms hold); otherwise the release with the package of the
// first platform key that has one (see PlatformTriple::platform_keys), or a failure when none has.
ReleaseResult choose_release(const ReleaseManifest& manifest, const nlohmann::json& document,
                             std::string_view current_version, const PlatformTriple& platform);

// True for an RFC 3339 date-time: "YYYY-MM-DDTHH:MM:SS", optional fraction, then "Z" or an
// offset "±HH:MM" ("t" and "z" also accepted).
bool is_rfc3339_date_time(std::string_view text);

}  // namespace ferncrest::updates
