// Random (version 4) UUIDs and UUID text.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ferncrest::base {

using UuidBytes = std::array<uint8_t, 16>;

// A new random UUID as 36 lower-case hyphenated characters.
std::string new_uuid_v4();

// Parses UUID text in the usual forms: hyphenated (36), simple (32 hex digits), braced
// "{...}" and "urn:uuid:..."; hexadecimal digits of either case.
std::optional<UuidBytes> parse_uuid(std::string_view text);

// 36 lower-case hyphenated characters.
std::string format_uuid(const UuidBytes& bytes);

}  // namespace ferncrest::base
