/*
 * Parses announced version texts and puts versions in a total order. The comparison goes from the
 * numbers to the pre-release part and then to build metadata, stopping at the first difference;
 * pre-release texts are split at dots and compared piece by piece.
 */
#include "updates/version_order.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <vector>

namespace ferncrest::updates {
namespace {

// Empty pieces are kept: "a..b" gives "a", "" and "b", and an empty text gives one empty piece.
// The views point into `text`, which must outlive them.
std::vector<std::string_view> dot_parts(std::string_view text) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        const size_t dot = text.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, dot - start));
        start = dot + 1;
    }
}

bool is_numeric(std::string_view part) {
    return !part.empty() &&
           std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Numeric identifiers compare by value (no leading zeros after parsing, so longer is larger);
// they rank below alphanumeric ones, which compare by their ASCII bytes.
std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
    const bool a_numeric = is_numeric(a);
    const bool b_numeric = is_numeric(b);
    if (a_numeric && b_numeric) {
        // Comparing lengths first avoids converting to an integer, so long digit runs cannot
        // overflow: "9" ranks below "10" because 1 < 2. At equal length, byte order is numeric
        // order.
        if (a.size() != b.size()) {
            return a.size() <=> b.size();
        }
        return a <=> b;
    }
    if (a_numeric != b_numeric) {
        return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    return a <=> b;
}

std::strong_ordering compare_pre_release(std::string_view a, std::string_view b) {
    if (a.empty() || b.empty()) {
        // A version without pre-release ranks above the same version with one.
        return a.empty() <=> b.empty();
    }
    const auto a_parts = dot_parts(a);
    const auto b_parts = dot_parts(b);
    const size_t common = std::min(a_parts.size(), b_parts.size());
    for (size_t i = 0; i < common; ++i) {
        if (auto order = compare_identifier(a_parts[i], b_parts[i]); std::is_neq(order)) {
            return order;
        }
    }
    // All shared pieces are equal, so the longer list ranks higher: "alpha" is below "alpha.1".
    return a_parts.size() <=> b_parts.size();
}

}  // namespace

std::optional<SemanticVersion> parse_release_version(std::string_view text) {
    // Only lowercase is stripped: "vv1.2.3" becomes "1.2.3", while "V1.2.3" goes to the parser
    // unchanged.
    while (!text.empty() && text.front() == 'v') {
        text.remove_prefix(1);
    }
    return base::parse_semantic_version(text);
}

std::strong_ordering compare_versions(const SemanticVersion& a, const SemanticVersion& b) {
    if (auto order = a.major <=> b.major; std::is_neq(order)) {
        return order;
    }
    if (auto order = a.minor <=> b.minor; std::is_neq(order)) {
        return order;
    }
    if (auto order = a.patch <=> b.patch; std::is_neq(order)) {
        return order;
    }
    if (auto order = compare_pre_release(a.pre_release, b.pre_release); std::is_neq(order)) {
        return order;
    }
    // Semantic Versioning ignores build metadata for precedence; here it counts, so 1.0.0+2 is
    // newer than 1.0.0+1. Bytes decide, not numbers: "10" sorts below "9".
    return std::string_view(a.build) <=>
           std::string_view(b.build);  // "" sorts first: no metadata ranks lowest
}

}  // namespace ferncrest::updates
