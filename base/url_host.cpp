/*
 * Turns the host text of a URL into its normalised form, appended to `out`, and reports its kind.
 * parse_host picks the route: bracketed text goes through the IPv6 parser and serialiser, opaque
 * hosts are checked and percent-encoded, and other text is percent-decoded, mapped to ASCII,
 * checked for forbidden bytes and, when it ends in a number, rewritten as an IPv4 address. The
 * order matters, since decoding and mapping can produce bytes that the later checks must see.
 * After a refusal `out` may still hold appended text.
 */
#include "base/url_host.h"

#include <unicode/uidna.h>

#include <climits>
#include <memory>

#include "base/url_encode.h"

namespace ferncrest::base::url_detail {
namespace {

// Bytes that hosts may never contain (opaque hosts included), and those that domains refuse
// besides: C0 controls, "%" and DEL.
enum HostByte : std::uint8_t { kForbiddenHost = 1, kForbiddenDomain = 2 };

constexpr std::array<std::uint8_t, 256> make_host_table() {
    std::array<std::uint8_t, 256> t{};
    // The length 17 is spelled out because the list starts with a NUL, at which a view built from
    // the bare literal would end; it has to change with the list.
    for (const char c : std::string_view("\0\t\n\r #/:<>?@[\\]^|", 17)) {
        t[static_cast<unsigned char>(c)] = kForbiddenHost | kForbiddenDomain;
    }
    // Control bytes not listed above get the domain bit alone, as "%" does below: an opaque host
    // may hold them, and parse_opaque_host escapes the controls and leaves "%" as it is.
    for (unsigned i = 0; i < 0x20; ++i) {
        t[i] |= kForbiddenDomain;
    }
    t['%'] |= kForbiddenDomain;
    t[0x7F] |= kForbiddenDomain;
    return t;
}
constexpr std::array<std::uint8_t, 256> kHostBytes = make_host_table();

bool is_forbidden_host_byte(unsigned char c) {
    return (kHostBytes[c] & kForbiddenHost) != 0;
}

bool is_forbidden_domain_byte(unsigned char c) {
    return (kHostBytes[c] & kForbiddenDomain) != 0;
}

struct IdnaCloser {
    void operator()(UIDNA* idna) const { uidna_close(idna); }
};

// The UTS #46 processor with the options the Standard names: CheckHyphens off, CheckBidi and
// CheckJoiners on, UseSTD3ASCIIRules off, non-transitional processing, no DNS length checks.
// ICU has no switch for CheckHyphens or VerifyDnsLength; those errors are ignored below.
// Opened once and never changed afterwards; ICU allows concurrent use of one instance.
const UIDNA* uts46() {
    // A function-local static is initialised once even when several threads arrive together. If
    // opening fails, the null pointer is kept and idna_to_ascii refuses each domain from then on.
    static const std::unique_ptr<UIDNA, IdnaCloser> idna = [] {
        UErrorCode status = U_ZERO_ERROR;
        UIDNA* opened =
            uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
                            &status);
        if (U_FAILURE(status)) {
            opened = nullptr;
        }
        return std::unique_ptr<UIDNA, IdnaCloser>(opened);
    }();
    return idna.get();
}

constexpr std::uint32_t kIgnoredIdnaErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// True when some label (split on ".") starts with "xn--" in any case.
bool has_ace_label(std::string_view text) {
    if (text.find('-') == std::string_view::npos) {
        return false;
    }
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t dot = text.find('.', start);
        const std::size_t end = dot == std::string_view::npos ? text.size() : dot;
        // The length test comes first so that the four reads stay inside the label; OR with 0x20
        // folds "X" and "N" to lower case.
        if (end - start >= 4 && (text[start] | 0x20) == 'x' && (text[start + 1] | 0x20) == 'n' &&
            text[start + 2] == '-' && text[start + 3] == '-') {
            return true;
        }
        if (dot == std::string_view::npos) {
            break;
        }
        start = dot + 1;
    }
    return false;
}

// Appends ICU's ASCII form of `domain` after the text already in `out`. On false, what follows
// that text has no meaning.
bool idna_to_ascii(std::string_view domain, std::string& out) {
    const UIDNA* idna = uts46();
    if (idna == nullptr || domain.size() > INT32_MAX / 4) {
        return false;
    }
    const std::size_t start = out.size();
    const auto length = static_cast<std::int32_t>(domain.size());
    std::int32_t capacity = length * 4 + 16;
    for (int attempt = 0; attempt < 2; ++attempt) {
        out.resize(start + static_cast<std::size_t>(capacity));
        UErrorCode status = U_ZERO_ERROR;
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        const std::int32_t written = uidna_nameToASCII_UTF8(
            idna, domain.data(), length, out.data() + start, capacity, &info, &status);
        // ICU reports the size it needs when the buffer is too small, so the second attempt uses
        // exactly that; another overflow counts as a failure.
        if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
            capacity = written;
            continue;
        }
        if (U_FAILURE(status) || (info.errors & ~kIgnoredIdnaErrors) != 0) {
            return false;
        }
        out.resize(start + static_cast<std::size_t>(written));
        return true;
    }
    return false;
}

void percent_decode(std::string_view input, std::string& out) {
    out.clear();
    out.reserve(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        const char c = input[i];
        // A "%" without two hex digits after it is copied as it stands, and parse_host then
        // refuses the name because of it. Decoding is not repeated: "%2541" becomes "%41".
        if (c == '%' && i + 2 < input.size() && is_ascii_hex(input[i + 1]) &&
            is_ascii_hex(input[i + 2])) {
            out.push_back(
                static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2])));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
}

// The Standard's IPv4 number parser. Values past 2^32 are clamped to 2^32, which every caller
// refuses, so that long digit strings cannot overflow.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
    if (input.empty()) {
        return std::nullopt;
    }
    // The prefix sets the base: "0x1f" is 31, "017" is 15 and "0" stays decimal. A bare "0x"
    // leaves no digits and counts as 0.
    unsigned radix = 10;
    if (input.size() >= 2 && input[0] == '0' && (input[1] | 0x20) == 'x') {
        radix = 16;
        input.remove_prefix(2);
    } else if (input.size() >= 2 && input[0] == '0') {
        radix = 8;
        input.remove_prefix(1);
    }
    constexpr std::uint64_t kClamp = std::uint64_t{1} << 32;
    std::uint64_t value = 0;
    for (const char c : input) {
        unsigned digit = 0;
        if (radix == 16 && is_ascii_hex(c)) {
            digit = static_cast<unsigned>(hex_value(c));
        } else if (is_ascii_digit(c) && static_cast<unsigned>(c - '0') < radix) {
            digit = static_cast<unsigned>(c - '0');
        } else {
            return std::nullopt;
        }
        // `value` is at most 2^32 before this step and the base at most 16, so the product fits in
        // 64 bits; once clamped, it stays clamped.
        value = value * radix + digit;
        if (value > kClamp) {
            value = kClamp;
        }
    }
    return value;
}

// The last label (ignoring one trailing empty label) is all digits or a hexadecimal number.
bool ends_in_number(std::string_view domain) {
    if (!domain.empty() && domain.back() == '.') {
        domain.remove_suffix(1);
        if (domain.empty()) {
            return false;
        }
    }
    const std::size_t dot = domain.rfind('.');
    const std::string_view last = dot == std::string_view::npos ? domain : domain.substr(dot + 1);
    if (last.empty() || !is_ascii_digit(last[0])) {
        return false;  // a number starts with a digit ("0x" included)
    }
    for (const char c : last) {
        if (!is_ascii_digit(c)) {
            return parse_ipv4_number(last).has_value();
        }
    }
    return true;
}

std::optional<UrlHostType> parse_opaque_host(std::string_view input, std::string& out) {
    for (const char c : input) {
        if (is_forbidden_host_byte(static_cast<unsigned char>(c))) {
            return std::nullopt;
        }
    }
    // Forbidden bytes are ruled out by now, so this escapes the other control bytes, DEL and
    // non-ASCII bytes.
    append_encoded(out, input, kC0Control);
    return input.empty() ? UrlHostType::empty : UrlHostType::opaque;
}

}  // namespace

// Accepts one to four dot-separated numbers; the last one fills all the bytes that the earlier
// ones leave.
std::optional<std::uint32_t> parse_ipv4(std::string_view input) {
    if (!input.empty() && input.back() == '.' && input.size() > 1) {
        input.remove_suffix(1);
    }
    std::uint64_t numbers[4] = {};
    std::size_t count = 0;
    std::size_t start = 0;
    while (true) {
        // Tested before a part is read, so a fifth part is refused before it could be written past
        // `numbers`.
        if (count == 4) {
            return std::nullopt;
        }
        const std::size_t dot = input.find('.', start);
        const std::size_t end = dot == std::string_view::npos ? input.size() : dot;
        const auto number = parse_ipv4_number(input.substr(start, end - start));
        if (!number) {
            return std::nullopt;
        }
        numbers[count++] = *number;
        if (dot == std::string_view::npos) {
            break;
        }
        start = dot + 1;
    }
    for (std::size_t i = 0; i + 1 < count; ++i) {
        if (numbers[i] > 255) {
            return std::nullopt;
        }
    }
    const std::uint64_t last = numbers[count - 1];
    // The last number may use the 5 - count remaining bytes: below 2^32 with one part, below 2^8
    // with four. This also refuses a last number clamped to 2^32.
    if (last >= (std::uint64_t{1} << (8 * (5 - count)))) {
        return std::nullopt;
    }
    std::uint64_t address = last;
    for (std::size_t i = 0; i + 1 < count; ++i) {
        // "1.2.3" becomes 3 + (1 << 24) + (2 << 16), which is 1.2.0.3.
        address += numbers[i] << (8 * (3 - i));
    }
    return static_cast<std::uint32_t>(address);
}

// Fills the eight pieces from left to right, remembers where "::" stood, and moves the pieces
// after it to the end once the input is used up.
std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input) {
    std::array<std::uint16_t, 8> address{};
    std::size_t piece = 0;
    std::optional<std::size_t> compress;
    std::size_t p = 0;
    const auto at = [&](std::size_t i) { return i < input.size() ? input[i] : '\0'; };
    const auto eof = [&] { return p >= input.size(); };

    if (at(p) == ':') {
        if (at(p + 1) != ':') {
            return std::nullopt;
        }
        p += 2;
        // The "::" takes up one zero piece at once, and `compress` is the index after it.
        compress = ++piece;
    }
    while (!eof()) {
        // Input is left although all eight pieces are taken; stopping here also keeps the writes
        // below in range.
        if (piece == 8) {
            return std::nullopt;
        }
        if (at(p) == ':') {
            // With a second "::" the number of zeros each one stands for would be undecided.
            if (compress) {
                return std::nullopt;
            }
            ++p;
            compress = ++piece;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        while (length < 4 && !eof() && is_ascii_hex(at(p))) {
            value = value * 16 + static_cast<unsigned>(hex_value(at(p)));
            ++p;
            ++length;
        }
        if (at(p) == '.' && !eof()) {
            // An embedded IPv4 address fills two pieces, so it can start at index 6 at the latest,
            // and it needs a digit before its first dot.
            if (length == 0 || piece > 6) {
                return std::nullopt;
            }
            // The digits were read as hexadecimal; go back and read them again as decimal.
            p -= length;
            int numbers_seen = 0;
            while (!eof()) {
                if (numbers_seen > 0) {
                    if (at(p) == '.' && numbers_seen < 4) {
                        ++p;
                    } else {
                        return std::nullopt;
                    }
                }
                if (eof() || !is_ascii_digit(at(p))) {
                    return std::nullopt;
                }
                int ipv4_piece = -1;
                while (!eof() && is_ascii_digit(at(p))) {
                    const int number = at(p) - '0';
                    if (ipv4_piece == -1) {
                        ipv4_piece = number;
                    } else if (ipv4_piece == 0) {
                        return std::nullopt;
                    } else {
                        ipv4_piece = ipv4_piece * 10 + number;
                    }
                    if (ipv4_piece > 255) {
                        return std::nullopt;
                    }
                    ++p;
                }
                // Two decimal bytes share a piece: 192 and 168 give 0xC0A8, and `piece` moves on
                // after the second and fourth.
                address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) {
                    ++piece;
                }
            }
            if (numbers_seen != 4) {
                return std::nullopt;
            }
            break;
        }
        if (!eof() && at(p) == ':') {
            ++p;
            if (eof()) {
                return std::nullopt;
            }
        } else if (!eof()) {
            return std::nullopt;
        }
        address[piece] = static_cast<std::uint16_t>(value);
        ++piece;
    }
    if (compress) {
        // Swaps the pieces read after "::" to the end, last one first, leaving zeros between. For
        // "1::2" the pieces are 1, 0, 2 with `compress` 2, so one swap moves the 2 from index 2 to
        // index 7.
        std::size_t swaps = piece - *compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[piece], address[*compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return std::nullopt;
    }
    return address;
}

void serialize_ipv4(std::uint32_t address, std::string& out) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        const unsigned byte = (address >> shift) & 0xFF;
        if (byte >= 100) {
            out.push_back(static_cast<char>('0' + byte / 100));
        }
        if (byte >= 10) {
            // The % 10 drops the hundreds: for 205 this writes 20 % 10, the middle "0".
            out.push_back(static_cast<char>('0' + byte / 10 % 10));
        }
        out.push_back(static_cast<char>('0' + byte % 10));
        if (shift != 0) {
            out.push_back('.');
        }
    }
}

void serialize_ipv6(const std::array<std::uint16_t, 8>& address, std::string& out) {
    // The first longest run of two or more zero pieces is written as "::".
    std::size_t compress = 8;
    // Starting at 1 keeps a lone zero piece from counting as a run; `compress` stays 8, an index
    // never reached, when there is none.
    std::size_t best = 1;
    for (std::size_t i = 0; i < 8;) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < 8 && address[end] == 0) {
            ++end;
        }
        if (end - i > best) {
            best = end - i;
            compress = i;
        }
        i = end;
    }
    constexpr char kHex[] = "0123456789abcdef";
    for (std::size_t i = 0; i < 8; ++i) {
        if (i == compress) {
            // After an earlier piece one colon is already written, so one more completes "::"; at
            // index 0 both are needed.
            out += i == 0 ? "::" : ":";
            i += best - 1;
            continue;
        }
        const unsigned piece = address[i];
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            const unsigned digit = (piece >> shift) & 0xF;
            // Drops leading zeros but writes the last digit regardless, so 0x00a0 gives "a0" and 0
            // gives "0".
            if (digit != 0 || started || shift == 0) {
                out.push_back(kHex[digit]);
                started = true;
            }
        }
        if (i != 7) {
            out.push_back(':');
        }
    }
}

bool domain_to_ascii(std::string_view domain, std::string& out) {
    // UTS #46 maps plain ASCII labels to their lower-case form and nothing else, so only
    // non-ASCII domains and those with a Punycode label go through ICU.
    const std::size_t start = out.size();
    out.resize(start + domain.size());
    char* write = out.data() + start;
    bool ascii = true;
    for (const char c : domain) {
        ascii &= static_cast<unsigned char>(c) < 0x80;
        *write++ = ascii_lower(c);
    }
    if (!ascii || has_ace_label(domain)) {
        out.resize(start);
        if (!idna_to_ascii(domain, out)) {
            return false;
        }
    }
    // An empty result counts as a failure, so an empty domain is refused.
    return out.size() > start;
}

std::optional<UrlHostType> parse_host(std::string_view input, bool opaque, std::string& out) {
    // Brackets are tested before `opaque`, so IPv6 addresses are read the same way whatever its
    // value.
    if (!input.empty() && input.front() == '[') {
        if (input.size() < 2 || input.back() != ']') {
            return std::nullopt;
        }
        const auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address) {
            return std::nullopt;
        }
        out.push_back('[');
        serialize_ipv6(*address, out);
        out.push_back(']');
        return UrlHostType::ipv6;
    }
    if (opaque) {
        return parse_opaque_host(input, out);
    }
    std::string decoded;
    std::string_view domain = input;
    if (input.find('%') != std::string_view::npos) {
        percent_decode(input, decoded);
        domain = decoded;
    }
    const std::size_t start = out.size();
    if (!domain_to_ascii(domain, out)) {
        return std::nullopt;
    }
    // Checked after decoding and mapping, since the "/" from a "%2F" shows up only now.
    const std::string_view ascii = std::string_view(out).substr(start);
    for (const char c : ascii) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80 || is_forbidden_domain_byte(byte)) {
            return std::nullopt;
        }
    }
    if (ends_in_number(ascii)) {
        const auto address = parse_ipv4(ascii);
        if (!address) {
            return std::nullopt;
        }
        out.resize(start);
        serialize_ipv4(*address, out);
        return UrlHostType::ipv4;
    }
    return UrlHostType::domain;
}

}  // namespace ferncrest::base::url_detail
