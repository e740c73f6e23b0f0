// Compact JSON text: the one writer of every JSON text the back end produces (stored payloads
// compared byte for byte, command answers, event payloads).
//
// Rules: no white space; keys in the order the caller writes them; texts with the short escapes
// \b \t \n \f \r \" \\, other control characters as \u00xx (lower-case hex), everything else as
// its UTF-8 bytes; a text that is not valid UTF-8 is written with U+FFFD in place of each
// ill-formed part; doubles in their shortest round-trip form with ".0" on whole numbers, and
// `null` for a value that is not finite. Writing never fails and never throws beyond the
// allocation of the output text.
#pragma once

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/utf8.h"

namespace ferncrest::base::json {

namespace detail {

inline constexpr char kHexDigits[] = "0123456789abcdef";

inline bool needs_escape_or_check(unsigned char c) {
    return c < 0x20 || c == '"' || c == '\\' || c >= 0x80;
}

inline void append_escaped_valid(std::string& out, std::string_view text) {
    size_t run = 0;  // start of the pending run of bytes copied unchanged
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') {
            continue;
        }
        out.append(text.data() + run, i - run);
        run = i + 1;
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += "\\u00";
                out += kHexDigits[c >> 4];
                out += kHexDigits[c & 0xF];
                break;
        }
    }
    out.append(text.data() + run, text.size() - run);
}

}  // namespace detail

// `text` as a JSON string, quotes included.
inline void append_string(std::string& out, std::string_view text) {
    out += '"';
    bool plain = true;
    bool ascii = true;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (detail::needs_escape_or_check(c)) {
            plain = false;
            ascii = ascii && c < 0x80;
        }
    }
    if (plain) {
        out.append(text);
    } else if (ascii || base::is_valid_utf8(text)) {
        detail::append_escaped_valid(out, text);
    } else {
        detail::append_escaped_valid(out, base::replace_invalid_utf8(text));
    }
    out += '"';
}

namespace detail {

// Lays out the shortest round-trip digits of a finite `value` into `out` (at least 32 bytes) and
// gives the length: plain digits with ".0" for whole numbers of up to 16 digits before the point
// ("12340000000.0", "12.34", "0.001234"), scientific with a bare exponent otherwise ("1e30",
// "1.234e-7"), "-0.0" for negative zero.
inline size_t format_finite_double(double value, char* out) {
    std::array<char, 32> sci{};
    const auto converted =
        std::to_chars(sci.data(), sci.data() + sci.size(), value, std::chars_format::scientific);
    // sci is "[-]d[.ddd]e(+|-)xx".
    const char* p = sci.data();
    const char* const end = converted.ptr;
    char* o = out;
    if (*p == '-') {
        *o++ = '-';
        ++p;
    }
    std::array<char, 20> digits{};
    int length = 0;
    for (; p < end && *p != 'e'; ++p) {
        if (*p != '.') {
            digits[static_cast<size_t>(length++)] = *p;
        }
    }
    int exponent = 0;
    const bool negative_exponent = p + 1 < end && p[1] == '-';
    for (p += 2; p < end; ++p) {
        exponent = exponent * 10 + (*p - '0');
    }
    if (negative_exponent) {
        exponent = -exponent;
    }
    const int point = exponent + 1;  // digits[0 .. point) stand before the decimal point
    const auto put_digits = [&](int from, int to) {
        for (int i = from; i < to; ++i) {
            *o++ = digits[static_cast<size_t>(i)];
        }
    };
    if (point >= length && point <= 16) {
        put_digits(0, length);
        for (int i = length; i < point; ++i) {
            *o++ = '0';
        }
        *o++ = '.';
        *o++ = '0';
    } else if (point > 0 && point <= 16) {
        put_digits(0, point);
        *o++ = '.';
        put_digits(point, length);
    } else if (point > -5 && point <= 0) {
        *o++ = '0';
        *o++ = '.';
        for (int i = point; i < 0; ++i) {
            *o++ = '0';
        }
        put_digits(0, length);
    } else {
        *o++ = digits[0];
        if (length > 1) {
            *o++ = '.';
            put_digits(1, length);
        }
        *o++ = 'e';
        o = std::to_chars(o, o + 8, point - 1).ptr;
    }
    return static_cast<size_t>(o - out);
}

}  // namespace detail

// The shortest decimal text that reads back as `value`, laid out like the platform's float
// printer (see detail::format_finite_double); "NaN", "inf" and "-inf" for values that are not
// finite.
inline std::string shortest_double_text(double value) {
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    std::array<char, 40> buffer{};
    return std::string(buffer.data(), detail::format_finite_double(value, buffer.data()));
}

// A double as a JSON number, or `null` when it is not finite.
inline void append_double(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    std::array<char, 40> buffer{};
    out.append(buffer.data(), detail::format_finite_double(value, buffer.data()));
}

inline void append_unsigned(std::string& out, uint64_t value) {
    std::array<char, 24> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    out.append(buffer.data(), result.ptr);
}

// Appends one compact JSON value after another, putting the commas where they belong. The
// caller opens and closes objects and arrays and names each key before its value.
class Writer {
  public:
    explicit Writer(std::string& out) : out_(out) {}

    void begin_object() {
        separate();
        out_ += '{';
        need_comma_ = false;
    }
    void end_object() {
        out_ += '}';
        need_comma_ = true;
    }
    void begin_array() {
        separate();
        out_ += '[';
        need_comma_ = false;
    }
    void end_array() {
        out_ += ']';
        need_comma_ = true;
    }
    // `name` is a record key: plain ASCII that needs no escape.
    void key(std::string_view name) {
        separate();
        out_ += '"';
        out_.append(name);
        out_.append("\":", 2);
        need_comma_ = false;
    }

    void text(std::string_view value) {
        separate();
        append_string(out_, value);
        need_comma_ = true;
    }
    void boolean(bool value) { raw(value ? "true" : "false"); }
    void count(uint64_t value) {
        separate();
        append_unsigned(out_, value);
        need_comma_ = true;
    }
    void real(double value) {
        separate();
        append_double(out_, value);
        need_comma_ = true;
    }
    void null() { raw("null"); }
    // A value that is already compact JSON text.
    void raw(std::string_view json_text) {
        separate();
        out_ += json_text;
        need_comma_ = true;
    }

  private:
    void separate() {
        if (need_comma_) {
            out_ += ',';
        }
    }

    std::string& out_;
    bool need_comma_ = false;
};

}  // namespace ferncrest::base::json
