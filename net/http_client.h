// The HTTP client of the application's own requests (self-update, page titles), over libcurl.
//
//   auto client = net::HttpClient::create(options);      // checks the settings; no network yet
//   auto response = co_await client->get(request, WaitLimit::at(deadline));
//   response->status();  response->header("Content-Type");  response->content_length();
//   while (true) {                                       // the body, piece by piece
//       auto piece = co_await response->next_piece(WaitLimit::each(30s));
//       if (!piece) { error }  if (!*piece) { end }  use **piece;
//   }
//   // or: co_await response->read_body(on_piece, limit), on_piece returning BodyStep::stop to stop
//
// A client is made for one use and holds only settings: every request gets a fresh curl handle,
// so no connection, TLS session, cookie or DNS entry outlives it. The settings are fixed: TLS
// verified against the system's trust store (plus `ca_file` when given), no proxy (neither the
// system's nor the environment's), no automatic redirect (a 3xx is handed back like any answer),
// HTTP/1.1 only (ALPN offers "http/1.1" alone), no content coding asked for or undone, only the
// schemes allowed by `schemes`, and curl sees only this program's own serialisation of the URL.
// A URL with credentials is refused, and so is a response whose head passes 256 KiB.
//
// With `pin`, the pinned host is resolved to the given addresses only: the system resolver is
// never asked, a request for another host or port is refused, and every socket the transfer
// opens is checked against the list at the moment it is opened; any other address is refused
// (fail closed).
//
// Waits: the transfer runs on the awaiting coroutine's executor through curl's multi-socket
// interface, so no thread blocks. Each await may be bounded by a WaitLimit and by the client's
// `deadline`; when the bound passes first the wait ends with HttpErrorKind::timed_out at once.
// Dropping the response ends its transfer and closes its connection; that is how a caller stops
// reading early.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/expected.h"
#include "net/socket_address.h"

namespace ferncrest::net {

using Clock = std::chrono::steady_clock;

enum class HttpErrorKind : std::uint8_t {
    build,      // the client's settings were refused
    request,    // the exchange failed: URL, connection, TLS, protocol, curl's own time-out
    timed_out,  // a wait passed its WaitLimit or the client's deadline
};

struct HttpError {
    HttpErrorKind kind = HttpErrorKind::request;
    // Printable ASCII only (other bytes escaped as \xNN); "deadline has elapsed" for timed_out.
    std::string detail;
};

template <class T>
using HttpResult = Expected<T, HttpError>;

// One header field. The value is the raw bytes after the colon, without surrounding blanks.
struct HttpField {
    std::string name;
    std::string value;
    bool operator==(const HttpField&) const = default;
};

// Which schemes a client may request.
enum class Schemes : std::uint8_t { https, http_and_https };

// The addresses a host name is pinned to. Every address carries the port the requests use.
struct HostPin {
    std::string host;  // as in the URL; an IPv6 literal without brackets
    std::vector<SocketAddress> addresses;
};

struct HttpClientOptions {
    Schemes schemes = Schemes::https;
    // Limit of each connection's set-up (TCP and TLS).
    std::optional<std::chrono::milliseconds> connect_timeout;
    // End of the whole use: curl's own time-out of each request is the time left when the client
    // is built, and every wait is also bounded by this instant.
    std::optional<Clock::time_point> deadline;
    // Sent as User-Agent; none sends no User-Agent.
    std::optional<std::string> user_agent;
    std::optional<HostPin> pin;
    // A PEM bundle trusted besides the system's store (tests: their own authority).
    std::optional<std::filesystem::path> ca_file;
};

struct HttpRequest {
    std::string url;                                         // absolute http(s) URL
    std::vector<HttpField> headers;                          // sent as given
    std::vector<std::pair<std::string, std::string>> query;  // appended, form-encoded
};

// How long one wait may last: up to a fixed instant and/or for a span from its start.
struct WaitLimit {
    std::optional<Clock::time_point> until;
    std::optional<Clock::duration> per_wait;

    static WaitLimit at(Clock::time_point instant) { return {instant, std::nullopt}; }
    static WaitLimit each(Clock::duration span) { return {std::nullopt, span}; }
};

namespace detail {
class Transfer;
struct ClientSettings;
}  // namespace detail

class HttpResponse {
  public:
    HttpResponse(HttpResponse&&) noexcept;
    HttpResponse& operator=(HttpResponse&&) noexcept;
    HttpResponse(const HttpResponse&) = delete;
    HttpResponse& operator=(const HttpResponse&) = delete;
    ~HttpResponse();  // ends the transfer and closes its connection

    long status() const { return status_; }
    const std::vector<HttpField>& headers() const { return headers_; }
    // The value of the first field called `name` (ASCII case-insensitive).
    std::optional<std::string_view> header(std::string_view name) const;
    // The body length the response announced (Content-Length, without Transfer-Encoding).
    std::optional<std::uint64_t> content_length() const { return content_length_; }

    // The next piece of the body as the connection delivers it (transfer framing removed), or
    // nullopt once the body has ended.
    boost::asio::awaitable<HttpResult<std::optional<std::string>>> next_piece(WaitLimit limit = {});

    enum class BodyStep : std::uint8_t { more, stop };
    // Hands every piece to `on_piece` until the body ends or `on_piece` answers stop.
    boost::asio::awaitable<HttpResult<void>> read_body(
        std::function<BodyStep(std::string_view)> on_piece, WaitLimit limit = {});

  private:
    friend class HttpClient;
    HttpResponse(std::shared_ptr<detail::Transfer> transfer,
                 std::optional<Clock::time_point> deadline);

    std::shared_ptr<detail::Transfer> transfer_;
    std::optional<Clock::time_point> deadline_;
    long status_ = 0;
    std::vector<HttpField> headers_;
    std::optional<std::uint64_t> content_length_;
};

class HttpClient {
  public:
    // Checks the settings against libcurl (an option it refuses, a pin without addresses or
    // with addresses on different ports, a deadline already passed) without any network work.
    static HttpResult<HttpClient> create(HttpClientOptions options);

    HttpClient(HttpClient&&) noexcept;
    HttpClient& operator=(HttpClient&&) noexcept;
    ~HttpClient();

    // Sends a GET without body and waits for the response head.
    boost::asio::awaitable<HttpResult<HttpResponse>> get(HttpRequest request, WaitLimit limit = {});

  private:
    explicit HttpClient(std::shared_ptr<const detail::ClientSettings> settings);
    std::shared_ptr<const detail::ClientSettings> settings_;
};

// True when a header value holds only tab and the bytes 0x20 to 0x7E.
bool is_header_text(std::string_view value);

// Appends `pairs` to `url` as an application/x-www-form-urlencoded query ("?" or "&" first).
void append_form_query(std::string& url,
                       const std::vector<std::pair<std::string, std::string>>& pairs);

}  // namespace ferncrest::net
