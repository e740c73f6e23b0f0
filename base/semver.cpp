/*
 * Parses version text strictly and writes it back. The parser cuts the build part and then the
 * pre-release off the end, checks their dot-separated identifiers, and reads what remains as
 * exactly three numbers. A failed check ends in nullopt, so a caller never sees a half-filled
 * version.
 */
#include "base/semver.h"

#include <charconv>
#include <vector>

namespace ferncrest::base {
namespace {

bool is_identifier_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Empty text counts as all digits, so callers rule out empty parts first.
bool all_digits(std::string_view text) {
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

std::optional<uint64_t> parse_number(std::string_view text) {
    // A lone "0" passes, while "01" is refused.
    if (text.empty() || !all_digits(text) || (text.size() > 1 && text[0] == '0')) {
        return std::nullopt;
    }
    uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Digits alone can still fail here: a value above the uint64_t maximum gives an out-of-range
    // error.
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Keeps empty parts, which lets callers refuse them: "1..2" gives "1", "" and "2", and empty text
// gives one empty part. The parts are views into `text`.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        size_t at = text.find(separator, start);
        if (at == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

bool valid_identifiers(std::string_view text, bool numeric_without_leading_zero) {
    for (std::string_view part : split(text, '.')) {
        if (part.empty()) {
            return false;
        }
        for (char c : part) {
            if (!is_identifier_char(c)) {
                return false;
            }
        }
        // Used for pre-releases: "rc.01" is refused, while "rc.0a" passes because its second part
        // is not all digits.
        if (numeric_without_leading_zero && all_digits(part) && part.size() > 1 && part[0] == '0') {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string SemanticVersion::to_string() const {
    std::string out =
        std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    if (!pre_release.empty()) {
        out += "-" + pre_release;
    }
    if (!build.empty()) {
        out += "+" + build;
    }
    return out;
}

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
    SemanticVersion version;
    // The build goes first because it may hold a "-" of its own: in "1.2.3+a-b" an earlier search
    // for "-" would take "b" for a pre-release.
    if (size_t plus = text.find('+'); plus != std::string_view::npos) {
        version.build = std::string(text.substr(plus + 1));
        if (!valid_identifiers(version.build, false)) {
            return std::nullopt;
        }
        text = text.substr(0, plus);
    }
    if (size_t dash = text.find('-'); dash != std::string_view::npos) {
        version.pre_release = std::string(text.substr(dash + 1));
        if (!valid_identifiers(version.pre_release, true)) {
            return std::nullopt;
        }
        text = text.substr(0, dash);
    }
    std::vector<std::string_view> core = split(text, '.');
    if (core.size() != 3) {
        return std::nullopt;
    }
    auto major = parse_number(core[0]);
    auto minor = parse_number(core[1]);
    auto patch = parse_number(core[2]);
    if (!major || !minor || !patch) {
        return std::nullopt;
    }
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    return version;
}

}  // namespace ferncrest::base
