// Extracts the title of arbitrary bytes read as a page: the bytes up to the first line break
// (at most 100) are its Content-Type, the rest its body. A title that comes back must be valid
// UTF-8 of 1 to 200 characters, free of control characters, with no white space at its start and
// no two spaces in a row.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/utf8.h"
#include "titles/parsing/title.h"

namespace {

void check(bool holds) {
    if (!holds) {
        std::abort();
    }
}

std::size_t characters(std::string_view text) {
    std::size_t count = 0;
    for (const char c : text) {
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    }
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string_view content_type;
    if (const std::size_t line = input.substr(0, 100).find('\n'); line != std::string_view::npos) {
        content_type = input.substr(0, line);
        input.remove_prefix(line + 1);
    }
    const auto title = ferncrest::titles::extract_title(input, content_type);
    if (!title || !*title) {
        return 0;
    }
    const std::string& text = **title;
    check(ferncrest::base::is_valid_utf8(text));
    check(!text.empty() && characters(text) <= ferncrest::titles::kMaxTitleCharacters);
    check(text.front() != ' ' && text.find("  ") == std::string_view::npos);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        check(byte >= 0x20 && byte != 0x7F);
        if (byte == 0xC2 && i + 1 < text.size()) {  // C1 controls are U+0080 to U+009F
            const auto next = static_cast<unsigned char>(text[i + 1]);
            check(next < 0x80 || next > 0x9F);
        }
    }
    return 0;
}
