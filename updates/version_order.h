// Release versions: the text the update service announces (leading "v" characters allowed) and
// the order that decides whether a release is newer.
#pragma once

#include <compare>
#include <optional>
#include <string_view>

#include "base/semver.h"

namespace ferncrest::updates {

using base::SemanticVersion;

// The version with every leading "v" removed, parsed strictly as a semantic version.
std::optional<SemanticVersion> parse_release_version(std::string_view text);

// Major, minor and patch numbers; then the pre-release part by Semantic Versioning 2.0.0
// precedence (none ranks above any); then build metadata as the last tie-break (none ranks
// below any, two texts by their bytes). Equal only when every part is equal.
std::strong_ordering compare_versions(const SemanticVersion& a, const SemanticVersion& b);

}  // namespace ferncrest::updates
