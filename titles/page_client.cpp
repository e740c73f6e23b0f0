#include "titles/page_client.h"

#include <algorithm>

#include "titles/doh_lookup.h"
#include "titles/response_reading.h"

namespace ferncrest::titles {

boost::asio::awaitable<core::Result<PinnedPageClient>> pinned_page_client(
    const base::Url& url, net::Clock::time_point deadline, const FetchSettings& settings) {
    std::string_view host = url.hostname();
    while (!host.empty() && host.front() == '[') {
        host.remove_prefix(1);
    }
    while (!host.empty() && host.back() == ']') {
        host.remove_suffix(1);
    }
    if (host.empty()) {
        co_return fetch_failed(FetchFailure::no_host);
    }
    const auto port = url.port_number() ? url.port_number() : url.default_port();
    if (!port) {
        co_return fetch_failed(FetchFailure::bad_port);
    }

    std::vector<net::SocketAddress> addresses;
    if (const auto literal = net::IpAddress::parse(host)) {
        addresses.push_back(net::SocketAddress{*literal, *port});
    } else {
        auto resolving = resolve_public_addresses(std::string(host), *port, deadline, settings);
        auto resolved = co_await std::move(resolving);
        if (!resolved) {
            co_return core::fail(std::move(resolved).error());
        }
        if (resolved->empty() || resolved->size() > kMaxPinnedAddresses) {
            co_return fetch_failed(FetchFailure::only_public);
        }
        addresses = std::move(*resolved);
    }
    const bool all_screened =
        std::all_of(addresses.begin(), addresses.end(),
                    [&settings](const net::SocketAddress& a) { return settings.screen(a.ip); });
    if (!all_screened) {
        co_return fetch_failed(FetchFailure::only_public);
    }
    if (net::Clock::now() >= deadline) {
        co_return fetch_failed(FetchFailure::timed_out);
    }

    net::HostPin pin{std::string(host), std::move(addresses)};
    net::HttpClientOptions options;
    options.schemes = net::Schemes::http_and_https;
    options.deadline = deadline;
    options.user_agent = std::string(kPageUserAgent);
    options.pin = pin;
    options.ca_file = settings.ca_file;
    auto client = net::HttpClient::create(std::move(options));
    if (!client) {
        co_return core::fail(exchange_failure(client.error(), deadline, FetchFailure::page_client));
    }
    co_return PinnedPageClient{std::move(*client), std::move(pin)};
}

}  // namespace ferncrest::titles
