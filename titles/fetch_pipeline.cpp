/*
 * Fetches a web page and returns its title together with the address finally reached. A loop
 * validates the address, prepares a client for it and sends the request; a redirect replaces the
 * current address and starts the next round, and any other response is read as the page. Each
 * redirect target passes the same validation and client preparation as the first address. One
 * deadline, set at the start, is handed to every step, so redirects gain no extra time.
 */
#include "titles/fetch_pipeline.h"

#include "core/records/codec.h"
#include "titles/page_client.h"
#include "titles/parsing/ascii_case.h"
#include "titles/parsing/fetch_url.h"
#include "titles/parsing/title.h"
#include "titles/response_reading.h"

namespace ferncrest::titles {
namespace {

using boost::asio::awaitable;

constexpr std::string_view kPageAccept = "text/html, application/xhtml+xml";

// Other 3xx codes, such as 300 or 304, are not followed. They reach read_page, which refuses them
// as having no usable content.
bool is_redirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The URL a redirect at `hop` leads to, validated like the first address.
core::Result<base::Url> redirect_target(const net::HttpResponse& response, const base::Url& current,
                                        std::size_t hop) {
    // Hops count from 0, so with a limit of 3 the redirects at hops 0, 1 and 2 are followed and
    // one at hop 3 fails. A fetch thus sends at most four page requests.
    if (hop >= kMaxRedirects) {
        return fetch_failed(FetchFailure::too_many_redirects);
    }
    const auto location = response.header("Location");
    if (!location || !net::is_header_text(*location)) {
        return fetch_failed(FetchFailure::redirect_invalid);
    }
    const auto resolved = base::parse_url(*location, current);
    if (!resolved) {
        return fetch_failed(FetchFailure::redirect_invalid);
    }
    // Validation runs on the resolved address, not on the raw header, since a relative value has
    // no scheme or host to check.
    return validate_fetch_url(resolved->href());
}

// The final response: an HTML page of at most the page limit, and its title.
awaitable<core::Result<core::WebMetadata>> read_page(net::HttpResponse& response,
                                                     const base::Url& current,
                                                     net::Clock::time_point deadline,
                                                     const FetchSettings& settings) {
    if (response.status() < 200 || response.status() > 299) {
        co_return fetch_failed(FetchFailure::no_usable_content);
    }
    const std::string content_type = header_text(response, "Content-Type");
    // Lowercased before comparing, so "Text/HTML" is accepted too.
    const std::string media_type = ascii_lowercase(media_type_of(content_type));
    if (media_type != "text/html" && media_type != "application/xhtml+xml") {
        co_return fetch_failed(FetchFailure::not_html);
    }
    const std::size_t limit = settings.limits.page_body;
    // An announced length above the limit is refused without reading the body. A missing length is
    // no error, because the bounded read below enforces the same limit on the bytes received.
    if (response.content_length() && *response.content_length() > limit) {
        co_return fetch_failed(FetchFailure::page_too_large);
    }
    auto reading = read_body_within(response, limit, deadline, FetchFailure::page_read,
                                    FetchFailure::page_too_large);
    auto body = co_await std::move(reading);
    if (!body) {
        co_return core::fail(std::move(body).error());
    }
    // The extractor gets the whole header value, parameters included, and not just the media type
    // compared above.
    auto title = extract_title(*body, content_type);
    if (!title) {
        co_return core::fail(std::move(title).error());
    }
    co_return core::WebMetadata{std::move(*title), current.href()};
}

}  // namespace

records::ArgumentResult<std::string> read_fetch_arguments(const records::Json& arguments) {
    return records::read_argument(arguments, kFetchCommand, "url", &records::read_as<std::string>);
}

awaitable<core::Result<core::WebMetadata>> fetch_web_metadata(std::string address) {
    return fetch_web_metadata(std::move(address), production_fetch_settings());
}

// Address and settings are taken by value so that they live in the coroutine's frame: the helpers
// borrow the settings by reference across their waits.
awaitable<core::Result<core::WebMetadata>> fetch_web_metadata(std::string address,
                                                              FetchSettings settings) {
    const net::Clock::time_point deadline = net::Clock::now() + settings.limits.whole_fetch;
    auto validated = validate_fetch_url(address);
    if (!validated) {
        co_return core::fail(std::move(validated).error());
    }
    base::Url current = std::move(*validated);
    for (std::size_t hop = 0;; ++hop) {
        // A client is prepared anew on every hop, because it is tied to the current address and a
        // redirect may lead to another host.
        auto preparing = pinned_page_client(current, deadline, settings);
        auto prepared = co_await std::move(preparing);
        if (!prepared) {
            co_return core::fail(std::move(prepared).error());
        }
        net::HttpRequest request{current.href(), {{"Accept", std::string(kPageAccept)}}, {}};
        auto requesting = prepared->client.get(std::move(request), net::WaitLimit::at(deadline));
        auto response = co_await std::move(requesting);
        if (!response) {
            co_return core::fail(
                exchange_failure(response.error(), deadline, FetchFailure::page_request));
        }
        // Status codes are sorted here before any body is read, so a redirect's content is never
        // examined.
        if (!is_redirect(response->status())) {
            auto reading = read_page(*response, current, deadline, settings);
            co_return co_await std::move(reading);
        }
        auto next = redirect_target(*response, current, hop);
        if (!next) {
            co_return core::fail(std::move(next).error());
        }
        current = std::move(*next);
        // The redirect's response and this hop's client end here, unread.
    }
}

}  // namespace ferncrest::titles
