#include "titles/parsing/public_address.h"

#include <cstdint>

namespace ferncrest::titles {
namespace {

bool is_public_v4(const net::IpAddress& a) {
    const std::uint8_t first = a[0];
    const std::uint8_t second = a[1];
    const std::uint8_t third = a[2];
    const bool refused =
        first == 0 || first == 10 || (first == 100 && second >= 64 && second <= 127) ||
        first == 127 || (first == 169 && second == 254) ||
        (first == 172 && second >= 16 && second <= 31) || (first == 192 && second == 0) ||
        (first == 192 && second == 88 && third == 99) || (first == 192 && second == 168) ||
        (first == 198 && (second == 18 || second == 19)) ||
        (first == 198 && second == 51 && third == 100) ||
        (first == 203 && second == 0 && third == 113) || first >= 224;
    return !refused;
}

bool is_public_v6(const net::IpAddress& a) {
    const auto group = [&a](std::size_t i) {
        return static_cast<std::uint16_t>((a[2 * i] << 8) | a[2 * i + 1]);
    };
    const std::uint16_t first = group(0);
    const std::uint16_t second = group(1);
    if (first < 0x2000 || first > 0x3FFF) {
        return false;  // also every IPv4-mapped or -compatible, local and multicast address
    }
    const bool refused = first == 0x2002 || (first == 0x2001 && second <= 0x01FF) ||
                         (first == 0x2001 && second == 0x0DB8) ||
                         (first == 0x3FFF && second < 0x1000);
    return !refused;
}

}  // namespace

bool is_public_address(const net::IpAddress& address) {
    return address.is_v4() ? is_public_v4(address) : is_public_v6(address);
}

}  // namespace ferncrest::titles
