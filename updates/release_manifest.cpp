/*
 * Turns an endpoint template into a request address, and a JSON document into a release decision.
 * read_release_manifest checks the fields and fills exactly one of platforms and everywhere;
 * choose_release relies on that when it dereferences platforms without a test. Reading and
 * deciding are separate steps because the online check treats their failures differently, while
 * release_from_manifest joins them for callers that need no distinction. The functions share no
 * state, and failures come back as text.
 */
#include "updates/release_manifest.h"

#include <array>
#include <cstdint>
#include <utility>

#include "base/url.h"

namespace ferncrest::updates {
namespace {

using Json = nlohmann::json;

// Searching resumes behind the inserted text, so a value that contains the pattern is not expanded
// again and the loop ends. The pattern must not be empty, since find would then match at every
// position.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
    return text;
}

// Escapes the bytes that would not survive in a URL; "+" is included because query decoders
// commonly read it as a space. For example "1.2.0+5" becomes "1.2.0%2B5".
std::string encode_version(std::string_view version) {
    constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : version) {
        // char may be signed; without the cast a non-ASCII byte could be negative and give a wrong
        // table index below.
        const auto byte = static_cast<uint8_t>(ch);
        if (byte < 0x20 || byte >= 0x7F || ch == '+') {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        } else {
            out += ch;
        }
    }
    return out;
}

// A value that may be missing or null: nullptr then; a value of another type than string fails.
Expected<const std::string*, std::string> optional_text(const Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        return static_cast<const std::string*>(nullptr);
    }
    if (!found->is_string()) {
        return unexpected("invalid type of the field `" + std::string(key) + "`");
    }
    // Points into the JSON object, so the pointer holds only while the document lives unchanged;
    // callers copy the text into their result.
    return &found->get_ref<const std::string&>();
}

// Returns the parser's serialized form rather than the input text, so the stored address may be
// spelled differently from the manifest.
Expected<std::string, std::string> absolute_url(const std::string& text, std::string_view what) {
    auto url = base::parse_url(text);
    if (!url) {
        return unexpected("the `url` of " + std::string(what) + " is not an absolute URL");
    }
    return url->href();
}

Expected<PlatformEntry, std::string> read_platform_entry(const Json& entry) {
    if (!entry.is_object()) {
        return unexpected(std::string("a platform entry is not an object"));
    }
    auto url = optional_text(entry, "url");
    auto signature = optional_text(entry, "signature");
    // A field of the wrong type ends in the same message as an absent or null one; the more
    // precise detail from optional_text is dropped here.
    if (!url || *url == nullptr) {
        return unexpected(std::string("a platform entry has no `url`"));
    }
    if (!signature || *signature == nullptr) {
        return unexpected(std::string("a platform entry has no `signature`"));
    }
    auto parsed = absolute_url(**url, "a platform entry");
    if (!parsed) {
        return unexpected(std::move(parsed).error());
    }
    return PlatformEntry{std::move(*parsed), **signature};
}

Expected<SemanticVersion, std::string> read_version(const Json& document) {
    const auto version = document.find("version");
    const auto name = document.find("name");
    // Presence alone counts: a manifest with both keys is refused even if one of them is null or
    // both hold the same text.
    if (version != document.end() && name != document.end()) {
        return unexpected(std::string("duplicate field `version`"));
    }
    const auto found = version != document.end() ? version : name;
    if (found == document.end()) {
        return unexpected(std::string("missing field `version`"));
    }
    if (!found->is_string()) {
        return unexpected(std::string("invalid type of the field `version`"));
    }
    auto parsed = parse_release_version(found->get_ref<const std::string&>());
    if (!parsed) {
        return unexpected(std::string("the `version` is not a semantic version"));
    }
    return std::move(*parsed);
}

// A range reaching past the end gives false instead of reading out of bounds, so callers may test
// a position before they know the length.
bool digits(std::string_view text, size_t from, size_t count) {
    if (from + count > text.size()) {
        return false;
    }
    for (size_t i = from; i < from + count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
    }
    return true;
}

// Expects a range that digits has already accepted. Callers read at most four digits, so the value
// stays within 9999.
int number(std::string_view text, size_t from, size_t count) {
    int value = 0;
    for (size_t i = from; i < from + count; ++i) {
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// The month must be 1 to 12, because it indexes the table. Century years are leap only when
// divisible by 400: February has 29 days in 2000 but 28 in 1900.
int days_in_month(int year, int month) {
    constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[static_cast<size_t>(month - 1)];
}

}  // namespace

// Checks the fixed 19-character part by position, then the ranges, then the variable tail. The
// length test for 20 characters stands before the first direct index, and leaves at least one
// character for the zone, so text[19] exists. "2024-02-29T12:00:00Z" passes with exactly 20; the
// same text with 2023 fails on the day.
bool is_rfc3339_date_time(std::string_view text) {
    // YYYY-MM-DDTHH:MM:SS
    if (!digits(text, 0, 4) || text.size() < 20 || text[4] != '-' || !digits(text, 5, 2) ||
        text[7] != '-' || !digits(text, 8, 2) || (text[10] != 'T' && text[10] != 't') ||
        !digits(text, 11, 2) || text[13] != ':' || !digits(text, 14, 2) || text[16] != ':' ||
        !digits(text, 17, 2)) {
        return false;
    }
    const int year = number(text, 0, 4);
    const int month = number(text, 5, 2);
    const int day = number(text, 8, 2);
    // The month test must precede days_in_month, which the short-circuit then calls with a valid
    // month only. Second 60 is let through for leap seconds, in any minute.
    if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) ||
        number(text, 11, 2) > 23 || number(text, 14, 2) > 59 || number(text, 17, 2) > 60) {
        return false;
    }
    size_t at = 19;
    if (text[at] == '.') {
        // A dot needs at least one digit after it: "12:00:00.Z" is refused, while the number of
        // digits has no upper bound.
        const size_t start = ++at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            ++at;
        }
        if (at == start) {
            return false;
        }
    }
    // May be empty when the fraction runs to the end of the text; both tests below then fail, so a
    // date-time without a zone is refused.
    const std::string_view zone = text.substr(at);
    if (zone == "Z" || zone == "z") {
        return true;
    }
    // The size test comes first and keeps the indexes in range. In "+08:00" the hours sit at 1 and
    // 2, the colon at 3 and the minutes at 4 and 5.
    return zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && digits(zone, 1, 2) &&
           zone[3] == ':' && digits(zone, 4, 2) && number(zone, 1, 2) <= 23 &&
           number(zone, 4, 2) <= 59;
}

Expected<std::string, std::string> endpoint_url(std::string_view endpoint,
                                                std::string_view current_version,
                                                const PlatformTriple& platform) {
    const std::string version = encode_version(current_version);
    // The pairs are views, so the encoded version needs its own variable that lives until the
    // replacements are done. Only the version is encoded; the platform texts go in as they are.
    const std::array<std::pair<std::string_view, std::string_view>, 4> values = {{
        {"current_version", version},
        {"target", platform.target},
        {"arch", platform.arch},
        {"bundle_type", platform.kind},
    }};
    std::string text(endpoint);
    for (const auto& [name, value] : values) {
        text = replace_all(std::move(text), "%7B%7B" + std::string(name) + "%7D%7D", value);
    }
    for (const auto& [name, value] : values) {
        text = replace_all(std::move(text), "{{" + std::string(name) + "}}", value);
    }
    auto url = base::parse_url(text);
    if (!url) {
        return unexpected(std::string("the update endpoint is not a valid URL"));
    }
    return url->href();
}

// Stops at the first problem, in the order version, notes, pub_date, then the packages. The
// returned manifest owns its texts and does not depend on the document.
ManifestResult read_release_manifest(const Json& document) {
    if (!document.is_object()) {
        return unexpected(std::string("the release JSON is not an object"));
    }
    ReleaseManifest manifest;
    auto version = read_version(document);
    if (!version) {
        return unexpected(std::move(version).error());
    }
    manifest.version = std::move(*version);
    auto notes = optional_text(document, "notes");
    if (!notes) {
        return unexpected(std::move(notes).error());
    }
    if (*notes != nullptr) {
        manifest.notes = **notes;
    }
    auto pub_date = optional_text(document, "pub_date");
    if (!pub_date) {
        return unexpected(std::move(pub_date).error());
    }
    // The date is only validated, not stored: a malformed one rejects the whole manifest, though
    // nothing later uses its value.
    if (*pub_date != nullptr && !is_rfc3339_date_time(**pub_date)) {
        return unexpected(std::string("the `pub_date` is not an RFC 3339 date-time"));
    }
    const auto platforms = document.find("platforms");
    if (platforms != document.end() && !platforms->is_null()) {
        if (!platforms->is_object()) {
            return unexpected(std::string("invalid type of the field `platforms`"));
        }
        // Engaged even for an empty object, so "platforms": {} does not fall back to the top-level
        // fields. Such a manifest reads successfully, and choose_release fails on it if its
        // version is newer.
        manifest.platforms.emplace();
        for (const auto& [key, value] : platforms->items()) {
            auto entry = read_platform_entry(value);
            if (!entry) {
                // One bad entry rejects the manifest, even if it belongs to a platform other than
                // the running one.
                return unexpected(std::move(entry).error());
            }
            manifest.platforms->emplace(key, std::move(*entry));
        }
        return manifest;
    }
    auto url = optional_text(document, "url");
    if (!url) {
        return unexpected(std::move(url).error());
    }
    if (*url == nullptr) {
        return unexpected(std::string("the `url` field was not set on the updater response"));
    }
    auto signature = optional_text(document, "signature");
    if (!signature) {
        return unexpected(std::move(signature).error());
    }
    if (*signature == nullptr) {
        return unexpected(std::string("the `signature` field was not set on the updater response"));
    }
    auto parsed = absolute_url(**url, "the release");
    if (!parsed) {
        return unexpected(std::move(parsed).error());
    }
    manifest.everywhere = PlatformEntry{std::move(*parsed), **signature};
    return manifest;
}

ReleaseResult release_from_manifest(const Json& document, std::string_view current_version,
                                    const PlatformTriple& platform) {
    auto manifest = read_release_manifest(document);
    if (!manifest) {
        return unexpected(std::move(manifest).error());
    }
    return choose_release(*manifest, document, current_version, platform);
}

ReleaseResult choose_release(const ReleaseManifest& manifest, const Json& document,
                             std::string_view current_version, const PlatformTriple& platform) {
    const auto running = parse_release_version(current_version);
    if (!running) {
        return unexpected(std::string("the running version is not a semantic version"));
    }
    // Decided before any package lookup, so a release that is not newer causes no error when it
    // lacks this platform. Equal versions count as nothing to do.
    if (std::is_lteq(compare_versions(manifest.version, *running))) {
        return std::optional<UpdateRelease>();
    }
    const PlatformEntry* chosen = nullptr;
    const auto keys = platform.platform_keys();
    if (manifest.everywhere) {
        chosen = &*manifest.everywhere;
    } else {
        // The order of the keys is the preference: the first one present wins and later ones are
        // not looked at.
        for (const auto& key : keys) {
            if (auto found = manifest.platforms->find(key); found != manifest.platforms->end()) {
                chosen = &found->second;
                break;
            }
        }
    }
    if (chosen == nullptr) {
        return unexpected("none of the platforms " + keys[0] + ", " + keys[1] +
                          " was found in the release JSON");
    }
    // The whole document travels with the release, so that fields not read here remain available
    // to later steps.
    return std::optional<UpdateRelease>(UpdateRelease{
        manifest.version.to_string(),
        manifest.notes,
        chosen->url,
        chosen->signature,
        document,
    });
}

}  // namespace ferncrest::updates
