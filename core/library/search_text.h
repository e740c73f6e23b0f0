// Unicode rules of the search texts: Normalization Form C, trimming of white space at both ends,
// and counting or walking the characters (Unicode scalar values) of UTF-8 text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ferncrest::core {

// `text` in Unicode NFC (canonical decomposition, then canonical composition; no compatibility
// mapping, no case folding). Ill-formed UTF-8 sequences are first replaced by U+FFFD.
std::string to_nfc(std::string_view text);

// Unicode's longest canonical decomposition of one character is four characters long, so NFC
// leaves at least one character of every four it is given.
inline constexpr size_t kMaxDecompositionLength = 4;

// to_nfc, or none when the result would hold more than `max_characters` characters. A text
// that cannot fit (more than kMaxDecompositionLength times as many characters) is refused before
// it is normalised: NFC's work grows with the square of a run of combining marks.
std::optional<std::string> to_nfc_within(std::string_view text, size_t max_characters);

// `text` without the characters of the Unicode White_Space property at either end. `text` must
// be well-formed UTF-8.
std::string_view trim_white_space(std::string_view text);

// A query as typed, made comparable: ill-formed sequences replaced by U+FFFD, white space
// trimmed at both ends, then NFC.
std::string normalize_query_text(std::string_view query);
// The same, or none when the result would hold more than `max_characters` characters; a query
// that cannot fit is refused before it is normalised, as by to_nfc_within.
std::optional<std::string> normalize_query_text_within(std::string_view query,
                                                       size_t max_characters);

// The number of characters of well-formed UTF-8 `text`.
size_t count_characters(std::string_view text);

// The characters of well-formed UTF-8 `text`, in order.
std::vector<char32_t> code_points(std::string_view text);

// `characters` written as UTF-8 (each must be a Unicode scalar value).
std::string to_utf8(const std::vector<char32_t>& characters);

}  // namespace ferncrest::core
