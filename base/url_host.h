// Host parsing for URLs: domains through UTS #46, IPv4 and IPv6 addresses, opaque hosts.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/url.h"

namespace ferncrest::base::url_detail {

// Parses `input` (the raw host text of a URL, brackets included for IPv6) and appends its
// serialisation to `out`. `opaque` selects the opaque-host rules of non-special schemes.
// Returns the host type, or nullopt when the host is invalid (`out` then holds any text after
// its old end).
std::optional<UrlHostType> parse_host(std::string_view input, bool opaque, std::string& out);

// The Standard's IPv6 parser on the text between the brackets.
std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input);

// The Standard's IPv4 parser (every numeric form: decimal, octal, hexadecimal, 1 to 4 parts).
std::optional<std::uint32_t> parse_ipv4(std::string_view input);

// Both append to `out`; IPv6 in its compressed lower-case form without brackets.
void serialize_ipv4(std::uint32_t address, std::string& out);
void serialize_ipv6(const std::array<std::uint16_t, 8>& address, std::string& out);

// The Standard's domain to ASCII (UTS #46 ToASCII, non-strict) on UTF-8 text. Appends the
// ASCII domain to `out`; false on failure.
bool domain_to_ascii(std::string_view domain, std::string& out);

}  // namespace ferncrest::base::url_detail
