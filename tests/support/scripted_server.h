// An in-process HTTP/1.1 server for network tests, over TLS (a TestAuthority's certificate) or
// plain TCP, listening on one loopback address. Each path answers with a scripted response whose
// bytes are written exactly as given: status, header fields (any bytes but CR and LF), body,
// framing (Content-Length, chunked or ended by closing), a delay before the head, a body that
// trickles, an answer that never comes, and byte ranges ("Range: bytes=N-" → 206 or 416).
//
//   TestAuthority authority;
//   ScriptedServer page(authority, "127.0.0.2", {"page.example"});
//   page.on("/", html("<title>Hi</title>"));
//   ... https://page.example:<page.port()>/ pinned to 127.0.0.2 ...
//   page.requests(), page.connections()
//
// Every connection carries one request and is closed after the answer. A server with no script
// for a path answers 404; a server used only to count connections (a tripwire) needs no script.
// Stopping (the destructor) ends held and trickling answers at once.
#pragma once

#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/test_authority.h"

namespace ferncrest::testing {

using Fields = std::vector<std::pair<std::string, std::string>>;

struct ScriptedResponse {
    enum class Framing : std::uint8_t { content_length, chunked, close };

    int status = 200;
    Fields headers;  // written as "name: value", byte for byte, in this order
    std::string body;
    Framing framing = Framing::content_length;
    std::chrono::milliseconds head_delay{0};     // wait before anything is sent
    bool never_answer = false;                   // hold the request until the server stops
    std::size_t trickle_bytes = 0;               // send the body in pieces of this many bytes,
    std::chrono::milliseconds trickle_pause{0};  // pausing this long before each piece
    bool ranges = false;  // answer "Range: bytes=N-" with 206 and the rest, or 416 past the end
};

// 200 with `content_type` (none when empty) and `body`.
ScriptedResponse html(std::string body, std::string content_type = "text/html; charset=utf-8");
// A redirect with the given status and Location bytes.
ScriptedResponse redirect(int status, std::string location);

struct RecordedRequest {
    std::string method;
    std::string target;  // as sent: path and query
    std::string path;
    Fields query;  // form-decoded pairs
    Fields headers;
    std::vector<std::string> alpn_offered;  // protocols the client offered in the TLS handshake

    std::optional<std::string> header(std::string_view name) const;  // case-insensitive
    std::optional<std::string> query_value(std::string_view name) const;
};

class ScriptedServer {
  public:
    using Script = std::function<ScriptedResponse(const RecordedRequest&)>;

    // Plain HTTP on `address` (port 0: any free port).
    explicit ScriptedServer(std::string address, std::uint16_t port = 0);
    // HTTPS with a certificate of `authority` for the DNS `names` and `address`.
    ScriptedServer(const TestAuthority& authority, std::string address,
                   std::vector<std::string> names, std::uint16_t port = 0);
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;
    ~ScriptedServer();

    std::uint16_t port() const { return port_; }
    const std::string& address() const { return address_; }

    void on(const std::string& path, ScriptedResponse response);
    void on(const std::string& path, Script script);

    std::vector<RecordedRequest> requests() const;
    std::size_t request_count() const;
    std::size_t connections() const { return connections_.load(); }

  private:
    void accept_loop();
    void serve(int socket);
    void answer(int socket, SSL* tls, const RecordedRequest& request);
    // Waits `pause`; false when the server is stopping.
    bool wait(std::chrono::milliseconds pause);

    void listen(std::uint16_t port);

    std::string address_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    SSL_CTX* tls_context_ = nullptr;

    mutable std::mutex mutex_;
    std::condition_variable stopping_changed_;
    bool stopping_ = false;
    std::map<std::string, Script> scripts_;
    std::vector<RecordedRequest> requests_;
    std::set<int> open_sockets_;
    std::vector<std::thread> workers_;
    std::atomic<std::size_t> connections_{0};
    std::thread acceptor_;
};

}  // namespace ferncrest::testing
