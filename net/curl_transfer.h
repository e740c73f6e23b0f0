// One request of an HttpClient: a fresh curl easy handle in a multi handle of its own, driven on a
// strand of the awaiting coroutine's executor through curl's multi-socket interface.
//
// Every member is touched only on the strand (or by the destructor, which runs when nothing else
// holds the transfer). Socket waits hold the transfer weakly, so dropping the last owner ends the
// transfer at once: its sockets are released from the reactor and closed by curl.
#pragma once

#include <curl/curl.h>

#include <array>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/curl_handles.h"
#include "net/http_client.h"

namespace ferncrest::net::detail {

// The settings a client was built with, checked once and shared by its requests.
struct ClientSettings {
    HttpClientOptions options;
    std::optional<long> timeout_ms;            // curl's whole-request time-out
    std::vector<std::string> resolve_entries;  // CURLOPT_RESOLVE lines of the pin
};

// Checks `options` and turns them into settings; fails with HttpErrorKind::build.
HttpResult<ClientSettings> make_client_settings(HttpClientOptions options);

// True when a socket to `address` may be opened under `pin` (always without a pin).
bool pin_admits(const std::optional<HostPin>& pin, const SocketAddress& address);

// Text with every byte outside printable ASCII written as \xNN.
std::string printable(std::string_view text);

// Equal but for the case of ASCII letters (header field names).
bool ascii_iequals(std::string_view a, std::string_view b);

class Transfer : public std::enable_shared_from_this<Transfer> {
  public:
    using Strand = boost::asio::strand<boost::asio::any_io_executor>;

    struct Head {
        long status = 0;
        std::vector<HttpField> headers;
        std::optional<std::uint64_t> content_length;
    };

    static HttpResult<std::shared_ptr<Transfer>> create(
        const boost::asio::any_io_executor& executor,
        std::shared_ptr<const ClientSettings> settings, const HttpRequest& request);

    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
    ~Transfer();

    const Strand& strand() const { return strand_; }

    // On the strand: starts the transfer and waits for the final response head.
    boost::asio::awaitable<HttpResult<Head>> await_head(Clock::time_point until);
    // On the strand: the next piece of the body, or nullopt at its end.
    boost::asio::awaitable<HttpResult<std::optional<std::string>>> await_piece(
        Clock::time_point until);

  private:
    struct SocketWatch {
        std::uint64_t id = 0;
        std::unique_ptr<boost::asio::posix::stream_descriptor> descriptor;
        int wanted = 0;  // CURL_POLL_IN / CURL_POLL_OUT bits
        bool reading = false;
        bool writing = false;
    };
    struct ReadyEvent {
        curl_socket_t socket;
        int event;  // CURL_CSELECT_IN or CURL_CSELECT_OUT
    };

    Transfer(const boost::asio::any_io_executor& executor,
             std::shared_ptr<const ClientSettings> settings);
    HttpResult<void> configure(const std::string& url, const std::vector<HttpField>& headers);

    // Drives curl until `ready()` holds, the transfer ends, or `until` passes.
    template <class Ready>
    boost::asio::awaitable<HttpResult<void>> pump(Ready ready, Clock::time_point until);
    void socket_action(curl_socket_t socket, int event);
    void arm_sockets();
    void arm(curl_socket_t socket, SocketWatch& watch, bool read);
    HttpError failure() const;

    // curl callbacks
    static size_t on_header(char* data, size_t size, size_t count, void* self);
    static size_t on_body(char* data, size_t size, size_t count, void* self);
    static curl_socket_t on_open_socket(void* self, curlsocktype purpose, curl_sockaddr* address);
    static int on_close_socket(void* self, curl_socket_t socket);
    static int on_socket(CURL* easy, curl_socket_t socket, int what, void* self, void* unused);
    static int on_timer(CURLM* multi, long timeout_ms, void* self);

    size_t take_header_line(std::string_view line);
    void forget_socket(curl_socket_t socket);

    Strand strand_;
    std::shared_ptr<const ClientSettings> settings_;
    boost::asio::steady_timer wake_;
    CurlEasy easy_;
    CurlMulti multi_;
    CurlList resolve_;
    CurlList request_headers_;
    std::array<char, CURL_ERROR_SIZE> error_text_{};

    bool started_ = false;
    std::map<curl_socket_t, SocketWatch> sockets_;
    std::uint64_t next_watch_id_ = 1;
    std::vector<ReadyEvent> ready_;
    std::optional<Clock::time_point> curl_due_;

    // The response as curl hands it over.
    Head head_;
    bool head_done_ = false;
    size_t head_bytes_ = 0;
    std::string piece_;
    bool piece_ready_ = false;
    bool paused_ = false;
    bool finished_ = false;
    CURLcode result_ = CURLE_OK;
};

}  // namespace ferncrest::net::detail
