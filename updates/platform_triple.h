// The platform words of this build as the update service knows them: the operating system, the
// processor and the package kind. They fill the manifest address and name the platform entries
// a release manifest may hold for this build.
#pragma once

#include <string>
#include <vector>

namespace ferncrest::updates {

struct PlatformTriple {
    std::string target;  // "linux"
    std::string arch;    // "x86_64"
    std::string kind;    // "bin": the package is the application's executable

    // The platform keys tried in a manifest's "platforms", in order: target-arch-kind, then
    // target-arch.
    std::vector<std::string> platform_keys() const;
};

// The words chosen when the build was configured.
PlatformTriple build_platform_triple();

}  // namespace ferncrest::updates
