// UTF-8 checks and repair.
#pragma once

#include <string>
#include <string_view>

namespace ferncrest::base {

// True when `text` is well-formed UTF-8 (no overlongs, surrogates or code points past U+10FFFF).
bool is_valid_utf8(std::string_view text);

// `text` with every ill-formed sequence replaced by U+FFFD (maximal-subpart rule).
std::string replace_invalid_utf8(std::string_view text);

}  // namespace ferncrest::base
