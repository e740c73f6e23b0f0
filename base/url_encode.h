// Percent-encode sets and byte classes of the URL parser.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace ferncrest::base::url_detail {

// Each percent-encode set is one bit; a byte is encoded when its entry has the set's bit.
// Bytes of 0x80 and above belong to every set, which encodes each UTF-8 byte of a non-ASCII
// code point, as the Standard's UTF-8 percent-encode does.
enum EncodeSet : std::uint16_t {
    kC0Control = 1 << 0,
    kFragment = 1 << 1,
    kQuery = 1 << 2,
    kSpecialQuery = 1 << 3,
    kPath = 1 << 4,
    kUserinfo = 1 << 5,
};

// Bytes that end a part of the input, in the same table.
enum StopClass : std::uint16_t {
    kStopSegment = 1 << 8,    // "/", "?", "#": end of a path segment, host or port
    kStopBackslash = 1 << 9,  // "\", which ends them too in special URLs
    kStopQuery = 1 << 10,     // "?", the start of the query
    kStopFragment = 1 << 11,  // "#", the start of the fragment
};

namespace table {

constexpr std::array<std::uint16_t, 256> make_encode_table() {
    std::array<std::uint16_t, 256> t{};
    const auto add = [&t](std::string_view chars, std::uint16_t sets) {
        for (const char c : chars) {
            t[static_cast<unsigned char>(c)] |= sets;
        }
    };
    for (unsigned i = 0; i < 256; ++i) {
        if (i < 0x20 || i > 0x7E) {
            t[i] = kC0Control | kFragment | kQuery | kSpecialQuery | kPath | kUserinfo;
        }
    }
    add(" \"<>", kFragment | kQuery | kSpecialQuery | kPath | kUserinfo);
    add("`", kFragment | kPath | kUserinfo);
    add("#", kQuery | kSpecialQuery | kPath | kUserinfo);
    add("'", kSpecialQuery);
    add("?{}", kPath | kUserinfo);
    add("/:;=@[\\]^|", kUserinfo);
    add("/?#", kStopSegment);
    add("\\", kStopBackslash);
    add("?", kStopQuery);
    add("#", kStopFragment);
    return t;
}

inline constexpr std::array<std::uint16_t, 256> kEncode = make_encode_table();

}  // namespace table

inline std::uint16_t byte_class(unsigned char c) {
    return table::kEncode[c];
}

inline bool in_set(unsigned char c, std::uint16_t set) {
    return (table::kEncode[c] & set) != 0;
}

inline void append_escape(std::string& out, unsigned char c) {
    constexpr char kHex[] = "0123456789ABCDEF";
    const char escaped[3] = {'%', kHex[c >> 4], kHex[c & 0xF]};
    out.append(escaped, 3);
}

// Appends `c`, percent-encoded when it is in `set`.
inline void append_encoded(std::string& out, unsigned char c, std::uint16_t set) {
    if (in_set(c, set)) {
        append_escape(out, c);
    } else {
        out.push_back(static_cast<char>(c));
    }
}

// Appends every byte of `text`, percent-encoding those in `set`.
inline void append_encoded(std::string& out, std::string_view text, std::uint16_t set) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (in_set(c, set)) {
            out.append(text.data() + start, i - start);
            append_escape(out, c);
            start = i + 1;
        }
    }
    out.append(text.data() + start, text.size() - start);
}

inline bool is_ascii_alpha(int c) {
    return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}
inline bool is_ascii_digit(int c) {
    return c >= '0' && c <= '9';
}
inline bool is_ascii_hex(int c) {
    return is_ascii_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}
inline char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}
inline int hex_value(int c) {
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

}  // namespace ferncrest::base::url_detail
