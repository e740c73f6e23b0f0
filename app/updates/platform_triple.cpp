/*
 * Supplies the platform parts set at build time and the lookup keys made from them.
 */
#include "app/updates/platform_triple.h"

#include "app/config/build_settings.h"

namespace ferncrest::app::updates {

// The more specific key comes first: parts a, b and c give "a-b-c", then "a-b".
std::vector<std::string> PlatformTriple::platform_keys() const {
    return {target + "-" + arch + "-" + kind, target + "-" + arch};
}

PlatformTriple build_platform_triple() {
    return PlatformTriple{std::string(config::build::kUpdaterTarget),
                          std::string(config::build::kUpdaterArch),
                          std::string(config::build::kUpdaterKind)};
}

}  // namespace ferncrest::app::updates
