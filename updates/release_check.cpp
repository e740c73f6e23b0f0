/*
 * Walks the configured endpoints one after another and turns the first conclusive answer into the
 * release decision. check_release builds each address, ask_endpoint performs the exchange and
 * sorts its result into an EndpointOutcome, and the switch in check_release alone decides whether
 * to go on or stop. The coroutines take the settings by reference, so these must outlive the whole
 * check; no state is kept between checks.
 */
#include "updates/release_check.h"

#include <optional>
#include <string>
#include <utility>

#include "base/json_strict.h"
#include "net/http_client.h"
#include "updates/cache_files.h"

namespace ferncrest::updates {
namespace {

using boost::asio::awaitable;

constexpr std::string_view kNoValidRelease = "Could not fetch a valid release JSON from the remote";

// What one endpoint gave.
struct EndpointOutcome {
    // skipped and failed let the loop go on to the next endpoint, and failed also leaves its
    // detail behind; the other three end the check. A default-constructed outcome is skipped.
    enum class Kind : uint8_t { skipped, failed, no_release, manifest, fatal };
    Kind kind = Kind::skipped;
    std::string detail;                                      // failed, fatal
    ReleaseResult release = std::optional<UpdateRelease>();  // manifest: the decision on it
};

net::HttpClientOptions manifest_client_options(const UpdaterSettings& settings,
                                               const std::string& current_version) {
    net::HttpClientOptions options;
    options.schemes = net::Schemes::https;
    // The deadline is a point in time fixed here. ask_endpoint builds its options anew for each
    // endpoint, so a slow first endpoint does not use up the time of the second.
    options.deadline = net::Clock::now() + settings.timings.manifest_exchange;
    options.user_agent = updater_user_agent(current_version);
    options.ca_file = settings.extra_ca_file;
    return options;
}

// Reads the whole body, at most kJsonDocumentLimit bytes, within the client's deadline.
awaitable<Expected<std::string, std::string>> read_manifest_body(net::HttpResponse& response) {
    std::string body;
    bool too_large = false;
    auto reading = response.read_body([&](std::string_view piece) {
        // Tested before appending, so body never grows past the limit: a body of exactly the limit
        // passes, one byte more stops the read.
        if (body.size() + piece.size() > kJsonDocumentLimit) {
            too_large = true;
            return net::HttpResponse::BodyStep::stop;
        }
        body.append(piece);
        return net::HttpResponse::BodyStep::more;
    });
    auto read = co_await std::move(reading);
    // Checked before the read result, so an oversized body gets this message whatever read_body
    // reports for a read that was stopped early.
    if (too_large) {
        co_return unexpected(std::string("the release JSON is too large"));
    }
    if (!read) {
        co_return unexpected(std::move(read).error().detail);
    }
    co_return body;
}

awaitable<EndpointOutcome> ask_endpoint(const UpdaterSettings& settings,
                                        const std::string& current_version,
                                        const std::string& url) {
    using Kind = EndpointOutcome::Kind;
    auto client = net::HttpClient::create(manifest_client_options(settings, current_version));
    if (!client) {
        co_return EndpointOutcome{Kind::fatal, client.error().detail};
    }
    net::HttpRequest request;
    request.url = url;
    request.headers.push_back({"Accept", "application/json"});
    auto sending = client->get(std::move(request));
    auto response = co_await std::move(sending);
    if (!response) {
        co_return EndpointOutcome{Kind::failed, std::move(response).error().detail};
    }
    const long status = response->status();
    if (status < 200 || status > 299) {
        co_return EndpointOutcome{};
    }
    // Must come before the body is read: an empty body would fail as JSON and turn "no release"
    // into an error.
    if (status == 204) {
        co_return EndpointOutcome{Kind::no_release, {}};
    }
    auto reading = read_manifest_body(*response);
    auto body = co_await std::move(reading);
    if (!body) {
        co_return EndpointOutcome{Kind::fatal, std::move(body).error()};
    }
    auto document = base::parse_json_strict(*body);
    if (!document) {
        co_return EndpointOutcome{Kind::fatal, "the release JSON is not valid JSON"};
    }
    // A document that parses but is not a usable manifest is only failed, so a later endpoint may
    // still answer. Once the manifest is readable, the result of choose_release is final, even
    // when it is an error such as no package for this platform.
    auto manifest = read_release_manifest(*document);
    if (!manifest) {
        co_return EndpointOutcome{Kind::failed, std::move(manifest).error()};
    }
    co_return EndpointOutcome{
        Kind::manifest,
        {},
        choose_release(*manifest, *document, current_version, settings.platform)};
}

}  // namespace

awaitable<ReleaseResult> check_release(const UpdaterSettings& settings,
                                       std::string current_version) {
    using Kind = EndpointOutcome::Kind;
    // Holds the latest failure only, and skipped endpoints do not clear it: if the first endpoint
    // fails to connect and the second answers 404, the connection error is returned. The generic
    // message is left for a list that is empty or was skipped throughout.
    std::optional<std::string> last_failure;
    for (const std::string& endpoint : settings.endpoints) {
        auto url = endpoint_url(endpoint, current_version, settings.platform);
        if (!url) {
            co_return unexpected(std::move(url).error());
        }
        auto asking = ask_endpoint(settings, current_version, *url);
        EndpointOutcome outcome = co_await std::move(asking);
        switch (outcome.kind) {
            case Kind::skipped:
                continue;
            case Kind::failed:
                last_failure = std::move(outcome.detail);
                continue;
            case Kind::fatal:
                co_return unexpected(std::move(outcome.detail));
            case Kind::no_release:
                co_return std::optional<UpdateRelease>();
            case Kind::manifest:
                co_return std::move(outcome.release);
        }
    }
    if (last_failure) {
        co_return unexpected(std::move(*last_failure));
    }
    co_return unexpected(std::string(kNoValidRelease));
}

}  // namespace ferncrest::updates
