// The front-end files and the page side of the bridge, embedded by the build (a generated source).
#pragma once

#include <string_view>

#include "app/config/assets.h"

namespace ferncrest::shell::embedded {

// The three tables of the embedded front end; the global hash source is the bridge script's.
app::config::EmbeddedAssets assets();
// The bridge script injected into the application's own pages.
std::string_view bridge_script();

}  // namespace ferncrest::shell::embedded
