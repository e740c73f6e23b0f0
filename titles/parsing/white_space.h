// Unicode White_Space, as the page-title fetcher trims and folds text: U+0009 to U+000D, U+0020,
// U+0085, U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F and U+3000.
#pragma once

#include <cstddef>
#include <string_view>

namespace ferncrest::titles {

bool is_white_space(char32_t c);

// `text` (UTF-8) without the white space at both ends.
std::string_view trim_white_space(std::string_view text);

}  // namespace ferncrest::titles
