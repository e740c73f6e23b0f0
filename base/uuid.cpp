/*
 * Converts between 16-byte UUIDs and their text. Parsing strips a URN prefix or braces, then lets
 * the remaining length decide whether hyphens are required, and both layouts share one digit loop.
 * New UUIDs take their bytes from libuuid and go through the same formatter as existing ones.
 */
#include "base/uuid.h"

#include <uuid/uuid.h>

namespace ferncrest::base {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::optional<UuidBytes> parse_hex_digits(std::string_view text, bool hyphenated) {
    UuidBytes bytes{};
    size_t digit = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (hyphenated && (i == 8 || i == 13 || i == 18 || i == 23)) {
            if (text[i] != '-')
                return std::nullopt;
            continue;
        }
        const int v = hex_value(text[i]);
        if (v < 0)
            return std::nullopt;
        // `digit` counts hex digits, not characters, so hyphens don't shift the bytes. For "1f"
        // the first digit stores 0x10 and the second ORs in 0x0f, which relies on the zeroed
        // array.
        bytes[digit / 2] = static_cast<uint8_t>(bytes[digit / 2] | (digit % 2 == 0 ? v << 4 : v));
        ++digit;
    }
    return digit == 32 ? std::optional(bytes) : std::nullopt;
}

}  // namespace

std::string new_uuid_v4() {
    uuid_t raw;
    uuid_generate_random(raw);
    UuidBytes bytes{};
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = raw[i];
    return format_uuid(bytes);
}

std::optional<UuidBytes> parse_uuid(std::string_view text) {
    constexpr std::string_view urn = "urn:uuid:";
    // 45 is the 9-character prefix plus 36. A prefix or braces around 32 plain digits match
    // neither case and fail the length checks below.
    if (text.size() == 45 && text.substr(0, urn.size()) == urn) {
        text.remove_prefix(urn.size());
    } else if (text.size() == 38 && text.front() == '{' && text.back() == '}') {
        text = text.substr(1, 36);
    }
    if (text.size() == 36)
        return parse_hex_digits(text, true);
    if (text.size() == 32)
        return parse_hex_digits(text, false);
    return std::nullopt;
}

std::string format_uuid(const UuidBytes& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out += '-';
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0xF];
    }
    return out;
}

}  // namespace ferncrest::base
