// The name a host is looked up by, and the names that are never looked up because they can
// only be local.
#pragma once

#include <string>
#include <string_view>

#include "core/records/result.h"

namespace ferncrest::titles {

// The name the resolver is asked for: `host` without its trailing dots, ASCII letters in lower
// case. Fails with only_public for an empty name, a single label, and the special-use names
// "localhost", "local", "internal", "test", "invalid" and "home.arpa" and the names below them.
core::Result<std::string> query_name(std::string_view host);

}  // namespace ferncrest::titles
