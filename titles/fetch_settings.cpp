/*
 * Builds the fetch settings from the build's resolver constants and leaves trust, address screen
 * and limits at their defaults.
 */
#include "titles/fetch_settings.h"

#include "titles/build_settings.h"

namespace ferncrest::titles {

FetchSettings production_fetch_settings() {
    FetchSettings settings;
    settings.resolver =
        ResolverEndpoint{std::string(build::kResolverHost), std::string(build::kResolverAddress),
                         build::kResolverPort};
    return settings;
}

}  // namespace ferncrest::titles
