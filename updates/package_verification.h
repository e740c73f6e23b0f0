// The check a package must pass before it is staged or installed: its minisign signature by the
// configured public key, and the signed version in the signature's trusted comment.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/expected.h"
#include "updates/update_release.h"

namespace ferncrest::updates {

// Verifies `package` against the release's signature text with the public key (the base64
// text of a minisign public key file). The trusted comment must hold, as one of its
// tab-separated items, "version:" followed by the release's version (leading "v" characters
// ignored; compared as semantic versions, or as texts when either side does not parse). The
// failure is a detail for standard error (see log_safe: it may quote the trusted comment).
Expected<void, std::string> verify_package(std::string_view pubkey, const UpdateRelease& release,
                                           std::string_view package);

// The value of the first "version:" item of a trusted comment, if there is one.
std::optional<std::string_view> signed_version_item(std::string_view trusted_comment);

}  // namespace ferncrest::updates
