// Which IP addresses belong to the public internet, the only ones a page-title fetch connects to.
#pragma once

#include "net/socket_address.h"

namespace ferncrest::titles {

// IPv4: everything outside this network, private, shared (CGNAT), loopback, link-local, all of
// 192.0.0.0/16, the 6to4 relay, benchmarking, documentation, multicast, reserved and broadcast
// ranges. IPv6: only 2000::/3, and there not 6to4, the protocol assignments 2001::/23,
// documentation 2001:db8::/32 and 3fff::/20. An IPv6 address that embeds an IPv4 address is
// refused; it is never judged by its IPv4 part.
bool is_public_address(const net::IpAddress& address);

// The check a fetch applies to every address it may connect to: is_public_address, except in
// tests, which admit their own loopback stand-in for a public host.
using AddressScreen = bool (*)(const net::IpAddress&);

}  // namespace ferncrest::titles
