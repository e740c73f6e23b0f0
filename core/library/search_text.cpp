/*
 * Prepares text for the search index and its queries: repairs malformed UTF-8, composes it to NFC,
 * trims white space, and converts between UTF-8 and code points. The public normalizing functions
 * repair first, so the ICU helpers receive well-formed text, and the query variants trim between
 * the two steps. The "within" variants give none instead of a text over the caller's character
 * limit. Nothing here keeps state between calls.
 */
#include "core/library/search_text.h"

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/stringpiece.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "base/utf8.h"

namespace ferncrest::core {
namespace {

// ICU owns the returned instance, so callers must not delete it. Null means ICU could not supply
// its NFC data.
const icu::Normalizer2* nfc_normalizer() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    return U_SUCCESS(status) ? normalizer : nullptr;
}

// The NFC form of well-formed UTF-8 `text`; the text unchanged when ICU cannot take it.
std::string nfc_of_valid(std::string_view text) {
    const icu::Normalizer2* normalizer = nfc_normalizer();
    // ICU takes lengths as int32_t, so a longer text would not survive the cast below.
    if (normalizer == nullptr || text.size() > std::numeric_limits<int32_t>::max()) {
        return std::string(text);
    }
    const icu::StringPiece piece(text.data(), static_cast<int32_t>(text.size()));
    UErrorCode status = U_ZERO_ERROR;
    if (normalizer->isNormalizedUTF8(piece, status) && U_SUCCESS(status)) {
        return std::string(text);
    }
    std::string normalized;
    icu::StringByteSink<std::string> sink(&normalized, static_cast<int32_t>(text.size()));
    // ICU calls return at once when handed a failed status, so a failure of the check above must
    // be cleared first.
    status = U_ZERO_ERROR;
    normalizer->normalizeUTF8(0, piece, sink, nullptr, status);
    // After a failure the sink may hold only part of the text, so the input is returned instead.
    return U_SUCCESS(status) ? normalized : std::string(text);
}

// nfc_of_valid, or none when the result would hold more than `max_characters` characters.
std::optional<std::string> nfc_of_valid_within(std::string_view text, size_t max_characters) {
    // A cheap refusal before the costly normalization. The exact count has to wait for the result,
    // since NFC can shorten a text: "e" followed by U+0301 becomes one character.
    if (count_characters(text) > max_characters * kMaxDecompositionLength) {
        return std::nullopt;
    }
    std::string normalized = nfc_of_valid(text);
    if (count_characters(normalized) > max_characters) {
        return std::nullopt;
    }
    return normalized;
}

const uint8_t* bytes_of(std::string_view text) {
    return reinterpret_cast<const uint8_t*>(text.data());
}

}  // namespace

std::string to_nfc(std::string_view text) {
    if (base::is_valid_utf8(text)) {
        return nfc_of_valid(text);
    }
    return nfc_of_valid(base::replace_invalid_utf8(text));
}

std::optional<std::string> to_nfc_within(std::string_view text, size_t max_characters) {
    if (base::is_valid_utf8(text)) {
        return nfc_of_valid_within(text, max_characters);
    }
    return nfc_of_valid_within(base::replace_invalid_utf8(text), max_characters);
}

// Gives a view into `text`, which must outlive it. A malformed sequence counts as content and
// stops the trimming; a text of white space alone gives an empty view.
std::string_view trim_white_space(std::string_view text) {
    const uint8_t* bytes = bytes_of(text);
    const auto length =
        static_cast<int32_t>(std::min<size_t>(text.size(), std::numeric_limits<int32_t>::max()));
    int32_t begin = 0;
    while (begin < length) {
        int32_t next = begin;
        UChar32 c = 0;
        U8_NEXT(bytes, next, length, c);
        if (c < 0 || !u_isUWhiteSpace(c)) {
            break;
        }
        begin = next;
    }
    int32_t end = length;
    while (end > begin) {
        // Stepping back stops at `begin`, so the two ends never cross: for "  a " begin is 2 and
        // end goes from 4 to 3.
        int32_t previous = end;
        UChar32 c = 0;
        U8_PREV(bytes, begin, previous, c);
        if (c < 0 || !u_isUWhiteSpace(c)) {
            break;
        }
        end = previous;
    }
    return text.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin));
}

std::string normalize_query_text(std::string_view query) {
    if (base::is_valid_utf8(query)) {
        return nfc_of_valid(trim_white_space(query));
    }
    // Held in a named local because the trimmed view points into it.
    const std::string repaired = base::replace_invalid_utf8(query);
    return nfc_of_valid(trim_white_space(repaired));
}

// Trimming comes before counting, so surrounding white space does not use up the limit.
std::optional<std::string> normalize_query_text_within(std::string_view query,
                                                       size_t max_characters) {
    if (base::is_valid_utf8(query)) {
        return nfc_of_valid_within(trim_white_space(query), max_characters);
    }
    const std::string repaired = base::replace_invalid_utf8(query);
    return nfc_of_valid_within(trim_white_space(repaired), max_characters);
}

size_t count_characters(std::string_view text) {
    size_t count = 0;
    for (const char byte : text) {
        // Continuation bytes have the form 10xxxxxx and are skipped: "é" is C3 A9, and only C3
        // counts.
        if ((static_cast<uint8_t>(byte) & 0xC0) != 0x80) {
            ++count;
        }
    }
    return count;
}

std::vector<char32_t> code_points(std::string_view text) {
    std::vector<char32_t> characters;
    characters.reserve(text.size());
    const uint8_t* bytes = bytes_of(text);
    const auto length =
        static_cast<int32_t>(std::min<size_t>(text.size(), std::numeric_limits<int32_t>::max()));
    for (int32_t at = 0; at < length;) {
        UChar32 c = 0;
        U8_NEXT(bytes, at, length, c);
        // A malformed sequence still moves `at` forward, so the loop ends, and it leaves U+FFFD in
        // its place.
        characters.push_back(c < 0 ? char32_t{0xFFFD} : static_cast<char32_t>(c));
    }
    return characters;
}

std::string to_utf8(const std::vector<char32_t>& characters) {
    std::string text;
    text.reserve(characters.size() * 4);
    for (const char32_t c : characters) {
        uint8_t buffer[U8_MAX_LENGTH];
        int32_t length = 0;
        UBool error = false;
        U8_APPEND(buffer, length, U8_MAX_LENGTH, static_cast<UChar32>(c), error);
        // Surrogates and values above 0x10FFFF have no UTF-8 form and are dropped, so the text can
        // hold fewer characters than the list.
        if (error) {
            continue;
        }
        text.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(length));
    }
    return text;
}

}  // namespace ferncrest::core
