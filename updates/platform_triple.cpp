/*
 * Joins the build's platform words into manifest keys, the most specific first: "linux-x86_64-bin"
 * comes before "linux-x86_64".
 */
#include "updates/platform_triple.h"

#include "updates/build_settings.h"

namespace ferncrest::updates {

std::vector<std::string> PlatformTriple::platform_keys() const {
    return {target + "-" + arch + "-" + kind, target + "-" + arch};
}

PlatformTriple build_platform_triple() {
    return PlatformTriple{std::string(build::kUpdaterTarget), std::string(build::kUpdaterArch),
                          std::string(build::kUpdaterKind)};
}

}  // namespace ferncrest::updates
