// The client of one hop of a page-title fetch: it can reach the page's host only at the addresses
// screened for this hop.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstddef>

#include "base/url.h"
#include "core/records/result.h"
#include "net/http_client.h"
#include "titles/fetch_settings.h"

namespace ferncrest::titles {

inline constexpr std::size_t kMaxPinnedAddresses = 32;
inline constexpr std::string_view kPageUserAgent = "FernCrest/0.1 (+local-bookmark-title)";

struct PinnedPageClient {
    net::HttpClient client;
    net::HostPin pin;  // the host text and the addresses the client is held to
};

// For `url` (as validate_fetch_url returns it): its host text (IPv6 brackets removed, a trailing
// dot kept) and port (explicit, else 80 or 443); the literal address, or the DNS-over-HTTPS
// lookup of a name (1 to 32 addresses); every address screened; then a client pinned to them,
// sending the fetcher's User-Agent, with the time left until `deadline` as its time-out.
// `settings` must outlive the call.
boost::asio::awaitable<core::Result<PinnedPageClient>> pinned_page_client(
    const base::Url& url, net::Clock::time_point deadline, const FetchSettings& settings);

}  // namespace ferncrest::titles
