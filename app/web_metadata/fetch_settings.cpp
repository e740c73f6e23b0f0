/*
 * Builds the fetch settings for production use: the resolver's host, address and port come from
 * the build settings, and the other fields keep their defaults.
 */
#include "app/web_metadata/fetch_settings.h"

#include "app/config/build_settings.h"

namespace ferncrest::app::web_metadata {

FetchSettings production_fetch_settings() {
    FetchSettings settings;
    settings.resolver = ResolverEndpoint{std::string(config::build::kWebResolverHost),
                                         std::string(config::build::kWebResolverAddress),
                                         config::build::kWebResolverPort};
    return settings;
}

}  // namespace ferncrest::app::web_metadata
