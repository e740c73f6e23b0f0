/*
 * Walks text one sequence at a time through a shared decoding step that yields either a good
 * length or the number of bytes to skip. Validation stops at the first failure, while repair puts
 * in one replacement character per failure and carries on behind it.
 */
#include "base/utf8.h"

#include <cstdint>

namespace ferncrest::base {
namespace {

// Length of the well-formed sequence at `pos`, or 0 when it is ill-formed; `*consumed` receives
// the length of the maximal ill-formed subpart to skip in that case.
size_t sequence_length(std::string_view text, size_t pos, size_t* consumed) {
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    const uint8_t lead = byte(pos);
    *consumed = 1;
    if (lead < 0x80) {
        return 1;
    }
    size_t need = 0;
    // These bounds hold for the second byte only: E0 needs A0 or above, since E0 80 80 would be
    // overlong, and ED stops at 9F because higher values encode surrogates.
    uint8_t lo = 0x80;
    uint8_t hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        if (lead == 0xE0)
            lo = 0xA0;
        if (lead == 0xED)
            hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        if (lead == 0xF0)
            lo = 0x90;
        if (lead == 0xF4)
            hi = 0x8F;
    } else {
        return 0;
    }
    // For E2 82 41 the byte 82 raises `*consumed` to 2, then 41 fails, so the caller skips two
    // bytes and reads 41 afresh as a lead.
    for (size_t i = 1; i <= need; ++i) {
        if (pos + i >= text.size()) {
            return 0;
        }
        const uint8_t b = byte(pos + i);
        const uint8_t min = i == 1 ? lo : 0x80;
        const uint8_t max = i == 1 ? hi : 0xBF;
        if (b < min || b > max) {
            return 0;
        }
        *consumed = i + 1;
    }
    return need + 1;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size()) {
        size_t consumed = 0;
        const size_t len = sequence_length(text, pos, &consumed);
        if (len == 0) {
            return false;
        }
        pos += len;
    }
    return true;
}

std::string replace_invalid_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        size_t consumed = 0;
        const size_t len = sequence_length(text, pos, &consumed);
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            pos += consumed;
        } else {
            out.append(text.substr(pos, len));
            pos += len;
        }
    }
    return out;
}

}  // namespace ferncrest::base
