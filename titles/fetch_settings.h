// What one page-title fetch works with: the resolver it asks, the trust it places in certificates,
// the address check, and its limits. A release build uses production_fetch_settings() only; the
// other values exist for tests, which point the fetch at loopback servers.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "titles/parsing/public_address.h"

namespace ferncrest::titles {

// The DNS-over-HTTPS resolver: requests go to https://<host>/dns-query (with ":port" when the
// port is not 443), and <host> is pinned to <address>, an IPv4 address in dotted decimal.
struct ResolverEndpoint {
    std::string host;
    std::string address;
    std::uint16_t port = 443;
};

struct FetchLimits {
    std::chrono::milliseconds whole_fetch{5000};  // every wait of the fetch shares it
    std::size_t page_body = 262'144;              // bytes, announced or received
    std::size_t resolver_body = 16'384;           // bytes of one resolver answer
};

struct FetchSettings {
    ResolverEndpoint resolver;
    std::optional<std::filesystem::path> ca_file;  // trusted besides the system's store
    AddressScreen screen = &is_public_address;
    FetchLimits limits;
};

// The build's resolver (FERNCREST_WEB_RESOLVER), the system's trust store, is_public_address
// and the limits above.
FetchSettings production_fetch_settings();

}  // namespace ferncrest::titles
