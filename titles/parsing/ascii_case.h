// ASCII case folding, as the page-title fetcher compares names, media types and parameters: only
// the letters A to Z change; every other byte stays as it is.
#pragma once

#include <string>
#include <string_view>

namespace ferncrest::titles {

inline std::string ascii_lowercase(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lowered;
}

}  // namespace ferncrest::titles
