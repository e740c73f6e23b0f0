/*
 * Recognises white space both as decoded code points and as UTF-8 bytes, and trims it from the two
 * ends of a text. Trimming works on the encoded form: a helper measures the white space character
 * at one end, and the trimmer cuts that many bytes and asks again until the answer is 0. The two
 * forms keep separate lists of the same characters, so a change to one must be made in the other.
 */
#include "titles/parsing/white_space.h"

#include <array>

namespace ferncrest::titles {
namespace {

// The UTF-8 forms of the white space above U+007F.
constexpr std::array<std::string_view, 18> kWideSpaces = {
    "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005",
    "\u2006", "\u2007", "\u2008", "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F",
};
constexpr std::string_view kIdeographicSpace = "\u3000";

bool is_ascii_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Length of the white space character that `text` begins (or, from the back, ends) with.
template <bool kFromBack>
std::size_t space_length(std::string_view text) {
    if (text.empty()) {
        return 0;
    }
    if (is_ascii_space(kFromBack ? text.back() : text.front())) {
        return 1;
    }
    const auto matches = [text](std::string_view space) {
        return kFromBack ? text.ends_with(space) : text.starts_with(space);
    };
    // Whole sequences are compared because a last byte such as 0x80 also ends characters that are
    // not white space.
    for (const std::string_view space : kWideSpaces) {
        if (matches(space)) {
            return space.size();
        }
    }
    return matches(kIdeographicSpace) ? kIdeographicSpace.size() : 0;
}

}  // namespace

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
    // A text that is nothing but white space ends up empty, where the measured length is 0 and
    // both loops stop.
    while (const std::size_t length = space_length<false>(text)) {
        text.remove_prefix(length);
    }
    while (const std::size_t length = space_length<true>(text)) {
        text.remove_suffix(length);
    }
    return text;
}

}  // namespace ferncrest::titles
