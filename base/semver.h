// Semantic version text (major.minor.patch, optional pre-release and build parts).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ferncrest::base {

struct SemanticVersion {
    uint64_t major = 0;
    uint64_t minor = 0;
    uint64_t patch = 0;
    std::string pre_release;  // without the leading "-"; empty when absent
    std::string build;        // without the leading "+"; empty when absent

    bool operator==(const SemanticVersion&) const = default;
    std::string to_string() const;
};

// Parses the text strictly: three numbers without leading zeros, then an optional "-" with
// dot-separated identifiers of [0-9A-Za-z-] (numeric ones without leading zeros) and an
// optional "+" with dot-separated identifiers of [0-9A-Za-z-]. Anything else is nullopt.
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

}  // namespace ferncrest::base
