// Host names of page addresses are looked up only through the DNS-over-HTTPS resolver of the
// fetch settings, never through the system's resolver, and names that can only be local are
// refused before any request.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "core/records/result.h"
#include "net/http_client.h"
#include "titles/fetch_settings.h"

namespace ferncrest::titles {

// The addresses of `host` (refused when query_name refuses it) (from the A and then the AAAA
// answer, each with `port`), without duplicates, IPv4 before IPv6; possibly none. Every wait is
// raced against `deadline`. `settings` must outlive the call.
boost::asio::awaitable<core::Result<std::vector<net::SocketAddress>>> resolve_public_addresses(
    std::string host, std::uint16_t port, net::Clock::time_point deadline,
    const FetchSettings& settings);

}  // namespace ferncrest::titles
