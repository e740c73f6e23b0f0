/*
 * Turns a host name into socket addresses by asking a DNS-over-HTTPS resolver for its A and then
 * its AAAA records. The name is checked first, then one client pinned to the resolver's configured
 * address is built and used for both questions. Each answer passes status, media type and size
 * checks before it is parsed and screened. The first failure ends the lookup, and one deadline
 * covers every wait.
 */
#include "titles/doh_lookup.h"

#include <algorithm>

#include "titles/parsing/dns_answer.h"
#include "titles/parsing/query_name.h"
#include "titles/response_reading.h"

namespace ferncrest::titles {
namespace {

using boost::asio::awaitable;

std::string resolver_url(const ResolverEndpoint& resolver) {
    const std::string port = resolver.port == 443 ? "" : ":" + std::to_string(resolver.port);
    return "https://" + resolver.host + port + "/dns-query";
}

net::HttpResult<net::HttpClient> resolver_client(const FetchSettings& settings,
                                                 net::Clock::time_point deadline) {
    const auto address = net::IpAddress::parse(settings.resolver.address);
    // Text that does not parse and IPv6 addresses are both refused as a build error, before any
    // connection is tried.
    if (!address || !address->is_v4()) {
        return unexpected(net::HttpError{net::HttpErrorKind::build, "resolver address"});
    }
    net::HttpClientOptions options;
    options.deadline = deadline;
    // The pin ties the resolver's host name to its configured address, so finding the resolver
    // needs no lookup of its own, while the URL still carries the name.
    options.pin = net::HostPin{settings.resolver.host,
                               {net::SocketAddress{*address, settings.resolver.port}}};
    options.ca_file = settings.ca_file;
    return net::HttpClient::create(std::move(options));
}

bool is_json_media_type(std::string_view content_type) {
    const std::string_view media_type = media_type_of(content_type);
    return media_type == "application/dns-json" || media_type == "application/json";
}

// One question to the resolver, and the addresses of its answer.
awaitable<core::Result<std::vector<net::SocketAddress>>> ask(net::HttpClient& client,
                                                             std::string name, std::string type,
                                                             std::uint16_t port,
                                                             net::Clock::time_point deadline,
                                                             const FetchSettings& settings) {
    net::HttpRequest request{resolver_url(settings.resolver),
                             {{"Accept", "application/dns-json"}},
                             {{"name", std::move(name)}, {"type", std::move(type)}}};
    auto sending = client.get(std::move(request), net::WaitLimit::at(deadline));
    auto response = co_await std::move(sending);
    if (!response) {
        co_return core::fail(
            exchange_failure(response.error(), deadline, FetchFailure::resolver_request));
    }
    if (response->status() < 200 || response->status() > 299) {
        co_return fetch_failed(FetchFailure::resolver_status);
    }
    if (!is_json_media_type(header_text(*response, "Content-Type"))) {
        co_return fetch_failed(FetchFailure::resolver_media_type);
    }
    // The body is bounded while it is read, so an oversized answer fails with its own error
    // instead of being parsed in part.
    auto reading = read_body_within(*response, settings.limits.resolver_body, deadline,
                                    FetchFailure::resolver_read, FetchFailure::resolver_too_large);
    auto body = co_await std::move(reading);
    if (!body) {
        co_return core::fail(std::move(body).error());
    }
    // The port goes into the parser because DNS answers hold only addresses, while callers need
    // complete socket addresses. The screen from the settings is applied there too.
    co_return parse_dns_answer(*body, port, settings.screen);
}

}  // namespace

awaitable<core::Result<std::vector<net::SocketAddress>>> resolve_public_addresses(
    std::string host, std::uint16_t port, net::Clock::time_point deadline,
    const FetchSettings& settings) {
    auto name = query_name(host);
    if (!name) {
        co_return core::fail(std::move(name).error());
    }
    // Checked after the name, so a refused name is reported as such even when time has run out. An
    // expired deadline costs no client or request.
    if (net::Clock::now() >= deadline) {
        co_return fetch_failed(FetchFailure::timed_out);
    }
    auto client = resolver_client(settings, deadline);
    if (!client) {
        co_return core::fail(
            exchange_failure(client.error(), deadline, FetchFailure::resolver_client));
    }
    std::vector<net::SocketAddress> found;
    // The questions run one after the other, and both must succeed: a failed AAAA question
    // discards the addresses already found by the A question.
    for (const char* type : {"A", "AAAA"}) {
        auto asking = ask(*client, *name, type, port, deadline, settings);
        auto answer = co_await std::move(asking);
        if (!answer) {
            co_return core::fail(std::move(answer).error());
        }
        for (const net::SocketAddress& address : *answer) {
            if (std::find(found.begin(), found.end(), address) == found.end()) {
                found.push_back(address);
            }
        }
    }
    // Moves IPv4 to the front and keeps the order within each family: v6 a, v4 b, v6 c, v4 d
    // becomes b, d, a, c.
    std::stable_partition(found.begin(), found.end(),
                          [](const net::SocketAddress& address) { return address.ip.is_v4(); });
    co_return found;
}

}  // namespace ferncrest::titles
