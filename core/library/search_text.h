// Unicode rules of the search texts: Normalization Form C, trimming of white space at both ends,
// and counting or walking the characters (Unicode scalar values) of UTF-8 text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ferncrest::core {

// `text` in Unicode NFC (canonical decomposition, then canonical composition; no compatibility
// mapping, no case folding). Ill-formed UTF-8 sequences are first replaced by U+FFFD.
std::string to_nfc(std::string_view text);

// `text` without the characters of the Unicode White_Space property at either end. `text` must
// be well-formed UTF-8.
std::string_view trim_white_space(std::string_view text);

// A query as typed, made comparable: ill-formed sequences replaced by U+FFFD, white space
// trimmed at both ends, then NFC.
std::string normalize_query_text(std::string_view query);

// The number of characters of well-formed UTF-8 `text`.
size_t count_characters(std::string_view text);

// The characters of well-formed UTF-8 `text`, in order.
std::vector<char32_t> code_points(std::string_view text);

// `characters` written as UTF-8 (each must be a Unicode scalar value).
std::string to_utf8(const std::vector<char32_t>& characters);

}  // namespace ferncrest::core
