/*
 * Runs a small HTTP server on background threads so that tests can choose the exact answer for
 * each path and look at what clients sent. One acceptor thread hands every accepted socket to its
 * own worker, which does the optional TLS handshake, reads a request head, records it, looks up
 * the script for its path and writes the answer. One mutex guards the scripts, the recorded
 * requests, the set of open sockets, the worker list and the stopping flag; a condition variable
 * on that flag cuts pauses short. The destructor depends on a fixed order: flag, listener,
 * acceptor, open sockets, workers.
 */
#include "tests/support/scripted_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <stdexcept>

namespace ferncrest::testing {
namespace {

// Bounds what a worker buffers for a client that never sends the blank line ending its head.
constexpr std::size_t kMaxRequestHead = 64 * 1024;

// The four-iterator form of std::equal also compares lengths, so a prefix does not match. The
// casts matter because tolower is undefined for negative char values.
bool iequals(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

// Turns '+' into a space and %XX into one byte. A '%' without two hex digits after it is kept as
// it stands, so "a+b%2Fc%zz" becomes "a b/c%zz".
std::string form_decode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out.push_back(' ');
        } else if (text[i] == '%' && i + 2 < text.size() &&
                   std::isxdigit(static_cast<unsigned char>(text[i + 1])) != 0 &&
                   std::isxdigit(static_cast<unsigned char>(text[i + 2])) != 0) {
            out.push_back(
                static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// Splits on '&' first and decodes afterwards, so an encoded %26 or %3D stays inside its name or
// value. "a=1&b" gives ("a","1") and ("b",""); an empty part, as in "a&&b", gives a pair of empty
// strings. The std::min calls turn a missing separator (npos) into the end of the text, which
// keeps substr and remove_prefix in range.
Fields parse_query(std::string_view query) {
    Fields pairs;
    while (!query.empty()) {
        const std::size_t end = std::min(query.find('&'), query.size());
        const std::string_view pair = query.substr(0, end);
        const std::size_t equals = std::min(pair.find('='), pair.size());
        pairs.emplace_back(form_decode(pair.substr(0, equals)),
                           form_decode(pair.substr(std::min(equals + 1, pair.size()))));
        query.remove_prefix(std::min(end + 1, query.size()));
    }
    return pairs;
}

// Takes the target from between the first and the last space of the request line, so a target that
// itself contains spaces is recorded whole. "GET /a?x=1 HTTP/1.1" has them at 3 and 10, giving
// target "/a?x=1", path "/a" and query ("x","1"). A line with fewer than two spaces yields
// nullopt.
std::optional<RecordedRequest> parse_request(std::string_view head) {
    RecordedRequest request;
    std::size_t line_end = head.find("\r\n");
    const std::string_view line = head.substr(0, line_end);
    const std::size_t first = line.find(' ');
    const std::size_t second = line.rfind(' ');
    if (first == std::string_view::npos || second == first) {
        return std::nullopt;
    }
    request.method = std::string(line.substr(0, first));
    request.target = std::string(line.substr(first + 1, second - first - 1));
    const std::size_t question = request.target.find('?');
    // With no '?', question is npos and the whole target becomes the path. The path is not
    // percent-decoded, so scripts must be registered under the form the client sends.
    request.path = request.target.substr(0, question);
    if (question != std::string::npos) {
        request.query = parse_query(std::string_view(request.target).substr(question + 1));
    }
    while (line_end != std::string_view::npos && line_end + 2 < head.size()) {
        const std::size_t start = line_end + 2;
        line_end = head.find("\r\n", start);
        // When no further line break is found, line_end is npos and the length is huge; substr
        // clamps it to the end of the head, and the loop then stops.
        const std::string_view field = head.substr(start, line_end - start);
        const std::size_t colon = field.find(':');
        // Lines without a colon are dropped, among them the empty line that ends the head.
        if (colon == std::string_view::npos) {
            continue;
        }
        std::string_view value = field.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
            value.remove_prefix(1);
        }
        request.headers.emplace_back(std::string(field.substr(0, colon)), std::string(value));
    }
    return request;
}

const char* reason_phrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 204:
            return "No Content";
        case 206:
            return "Partial Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 304:
            return "Not Modified";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 404:
            return "Not Found";
        case 416:
            return "Range Not Satisfiable";
        case 503:
            return "Service Unavailable";
        // Other codes still get a phrase: 500 is sent as "500 Status".
        default:
            return "Status";
    }
}

// "Range: bytes=N-" applied to the body: 206 with the rest, or 416 past its end.
void apply_range(ScriptedResponse& response, const RecordedRequest& request) {
    const auto range = request.header("Range");
    // Forms with an end or a suffix length, such as "bytes=0-4" or "bytes=-5", do not end in '-'
    // and leave the response as scripted.
    if (!response.ranges || !range || !range->starts_with("bytes=") || !range->ends_with("-")) {
        return;
    }
    // The 7 is the six characters of "bytes=" plus the final '-': "bytes=4-" has 8 characters,
    // leaving the one digit "4".
    const std::string digits = range->substr(6, range->size() - 7);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), ::isdigit)) {
        return;
    }
    const std::size_t total = response.body.size();
    const std::size_t start = std::stoull(digits);
    // An empty body has no valid start, so even "bytes=0-" gets 416.
    if (start >= total) {
        response.status = 416;
        response.headers.emplace_back("Content-Range", "bytes */" + std::to_string(total));
        response.body.clear();
        return;
    }
    // Replaces whatever status the script set. For a 10-byte body and start 4 the header reads
    // "bytes 4-9/10" and 6 bytes remain.
    response.status = 206;
    response.headers.emplace_back("Content-Range", "bytes " + std::to_string(start) + "-" +
                                                       std::to_string(total - 1) + "/" +
                                                       std::to_string(total));
    response.body.erase(0, start);
}

// Called by OpenSSL during SSL_accept, on the worker's own thread. It stores the client's list in
// the vector that serve() attached to the connection, then settles on http/1.1 if that was
// offered.
int select_alpn(SSL* tls, const unsigned char** out, unsigned char* out_length,
                const unsigned char* in, unsigned int in_length, void* /*unused*/) {
    auto* offered = static_cast<std::vector<std::string>*>(SSL_get_app_data(tls));
    // The list is a run of length-prefixed names. For "h2" and "http/1.1" i goes 0, 3, 12, and 12
    // ends the loop. The std::min keeps an overlong last length inside the buffer.
    for (unsigned int i = 0; i < in_length && offered != nullptr;) {
        const unsigned int length = in[i];
        offered->emplace_back(reinterpret_cast<const char*>(in + i + 1),
                              std::min(length, in_length - i - 1));
        i += length + 1;
    }
    // Must be static: on a match *out points into this array and is read after the callback has
    // returned.
    static constexpr unsigned char kHttp11[] = {8, 'h', 't', 't', 'p', '/', '1', '.', '1'};
    unsigned char* chosen = nullptr;
    if (SSL_select_next_proto(&chosen, out_length, kHttp11, sizeof(kHttp11), in, in_length) !=
        OPENSSL_NPN_NEGOTIATED) {
        // With no common protocol the handshake goes on without ALPN instead of failing, so a
        // client that offers just "h2" still connects.
        return SSL_TLSEXT_ERR_NOACK;
    }
    *out = chosen;
    return SSL_TLSEXT_ERR_OK;
}

// Gives TLS and plain sockets one read and write interface; a null tls means plain TCP. It owns
// neither handle, and serve() releases both.
struct Connection {
    int socket;
    SSL* tls;

    // Returns the number of bytes read, or zero or less once the peer has closed or an error
    // occurred.
    long read(char* buffer, std::size_t size) const {
        if (tls != nullptr) {
            return SSL_read(tls, buffer, static_cast<int>(size));
        }
        return ::recv(socket, buffer, size, 0);
    }
    // Repeats until everything is sent, since one call may take just part of the data. False means
    // the connection failed, possibly after some bytes went out.
    bool write(std::string_view data) const {
        while (!data.empty()) {
            const long sent = tls != nullptr
                                  ? SSL_write(tls, data.data(), static_cast<int>(data.size()))
                                  : ::send(socket, data.data(), data.size(), MSG_NOSIGNAL);
            if (sent <= 0) {
                return false;
            }
            data.remove_prefix(static_cast<std::size_t>(sent));
        }
        return true;
    }
};

}  // namespace

ScriptedResponse html(std::string body, std::string content_type) {
    ScriptedResponse response;
    if (!content_type.empty()) {
        response.headers.emplace_back("Content-Type", std::move(content_type));
    }
    response.body = std::move(body);
    return response;
}

ScriptedResponse redirect(int status, std::string location) {
    ScriptedResponse response;
    response.status = status;
    response.headers.emplace_back("Location", std::move(location));
    return response;
}

// With repeated headers the first one sent wins; the rest can be read from the headers field.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (iequals(key, name)) {
            return value;
        }
    }
    return std::nullopt;
}

// Compares decoded names exactly, case included. A name sent without a value gives an empty
// string, while nullopt means it was absent.
std::optional<std::string> RecordedRequest::query_value(std::string_view name) const {
    for (const auto& [key, value] : query) {
        if (key == name) {
            return value;
        }
    }
    return std::nullopt;
}

ScriptedServer::ScriptedServer(std::string address, std::uint16_t port)
    : address_(std::move(address)) {
    // The socket is bound and listening before the thread starts, so port() is final and clients
    // can connect as soon as the constructor returns.
    listen(port);
    acceptor_ = std::thread([this] { accept_loop(); });
}

ScriptedServer::ScriptedServer(const TestAuthority& authority, std::string address,
                               std::vector<std::string> names, std::uint16_t port)
    : address_(std::move(address)) {
    // The address goes into the certificate beside the names, so clients can connect by IP too.
    // The context takes its own references to the certificate and key, so identity may end with
    // this constructor.
    ServerIdentity identity = authority.issue(names, {address_});
    tls_context_ = SSL_CTX_new(TLS_server_method());
    if (tls_context_ == nullptr ||
        SSL_CTX_use_certificate(tls_context_, identity.certificate.get()) != 1 ||
        SSL_CTX_use_PrivateKey(tls_context_, identity.key.get()) != 1) {
        // A constructor that throws never reaches the destructor, so the context is freed here;
        // freeing null does nothing.
        SSL_CTX_free(tls_context_);
        throw std::runtime_error("scripted server: TLS set-up failed");
    }
    SSL_CTX_set_alpn_select_cb(tls_context_, &select_alpn, nullptr);
    listen(port);
    acceptor_ = std::thread([this] { accept_loop(); });
}

void ScriptedServer::listen(std::uint16_t port) {
    std::signal(SIGPIPE, SIG_IGN);  // a client that hangs up must not end the test run
    // A colon occurs in IPv6 literals and not in IPv4 ones, so it selects the address family.
    const bool v6 = address_.find(':') != std::string::npos;
    listener_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (v6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(port);
        ::inet_pton(AF_INET6, address_.c_str(), &a->sin6_addr);
        length = sizeof(sockaddr_in6);
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&storage);
        a->sin_family = AF_INET;
        a->sin_port = htons(port);
        ::inet_pton(AF_INET, address_.c_str(), &a->sin_addr);
        length = sizeof(sockaddr_in);
    }
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&storage), length) != 0 ||
        ::listen(listener_, 64) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
        ::close(listener_);
        SSL_CTX_free(tls_context_);
        throw std::runtime_error("scripted server: cannot listen on " + address_ + ":" +
                                 std::to_string(port));
    }
    // Read back through getsockname because with port 0 the system picks the number.
    port_ = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                     : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
}

ScriptedServer::~ScriptedServer() {
    {
        // The flag changes under the mutex so that a thread between testing it and going to sleep
        // cannot miss the notification.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stopping_changed_.notify_all();
    ::shutdown(listener_, SHUT_RDWR);
    // Once the acceptor has ended, no worker or socket can be added, so the loops below see the
    // complete sets. The listener's shutdown is what wakes it from accept4.
    acceptor_.join();
    {
        std::lock_guard lock(mutex_);
        // Wakes workers blocked in a read or write. The sockets are shut down but not closed, as
        // each worker closes its own.
        for (const int socket : open_sockets_) {
            ::shutdown(socket, SHUT_RDWR);
        }
    }
    // Joined without the mutex, because a worker needs it to finish.
    for (std::thread& worker : workers_) {
        worker.join();
    }
    ::close(listener_);
    SSL_CTX_free(tls_context_);
}

void ScriptedServer::on(const std::string& path, ScriptedResponse response) {
    // The script returns a new copy for every request, so the changes answer() makes for a range
    // never reach the stored response.
    on(path, [response](const RecordedRequest&) { return response; });
}

// May be called while the server runs. A later script for the same path replaces the earlier one,
// while requests already being answered keep the copy they took.
void ScriptedServer::on(const std::string& path, Script script) {
    std::lock_guard lock(mutex_);
    scripts_[path] = std::move(script);
}

std::vector<RecordedRequest> ScriptedServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t ScriptedServer::request_count() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

// The flag is tested before sleeping, so a call made after stopping began returns false at once.
bool ScriptedServer::wait(std::chrono::milliseconds pause) {
    std::unique_lock lock(mutex_);
    return !stopping_changed_.wait_for(lock, pause, [this] { return stopping_; });
}

void ScriptedServer::accept_loop() {
    while (true) {
        const int socket = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        // Taken after accept4 returns, so the mutex is not held while waiting for clients.
        std::lock_guard lock(mutex_);
        if (socket < 0) {
            if (stopping_ || errno != EINTR) {
                return;
            }
            continue;
        }
        // Counted before any handshake or request, so a client that connects and sends nothing
        // still shows up in connections().
        ++connections_;
        if (stopping_) {
            ::close(socket);
            return;
        }
        // Registered under the same lock that starts the worker, so the worker cannot erase its
        // socket before it is inserted.
        open_sockets_.insert(socket);
        workers_.emplace_back([this, socket] { serve(socket); });
    }
}

// Runs one connection from handshake to close on its worker thread. A failed handshake or an
// incomplete head sends no HTTP answer and records nothing, but still reaches the clean-up at the
// end.
void ScriptedServer::serve(int socket) {
    std::vector<std::string> alpn_offered;
    SSL* tls = nullptr;
    if (tls_context_ != nullptr) {
        tls = SSL_new(tls_context_);
        SSL_set_fd(tls, socket);
        // The SSL object holds a bare pointer to this local vector, which outlives it because tls
        // is freed before the function returns.
        SSL_set_app_data(tls, &alpn_offered);
        if (SSL_accept(tls) != 1) {
            SSL_free(tls);
            tls = nullptr;
        }
    }
    if (tls_context_ == nullptr || tls != nullptr) {
        const Connection connection{socket, tls};
        std::string head;
        char buffer[4096];
        // Size is checked before each read, so the head may pass the limit by less than one
        // buffer.
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < kMaxRequestHead) {
            const long received = connection.read(buffer, sizeof(buffer));
            if (received <= 0) {
                break;
            }
            head.append(buffer, static_cast<std::size_t>(received));
        }
        if (auto request = parse_request(head);
            request && head.find("\r\n\r\n") != std::string::npos) {
            request->alpn_offered = alpn_offered;
            {
                // Recorded before answering, so a test that has received the response finds its
                // request in requests().
                std::lock_guard lock(mutex_);
                requests_.push_back(*request);
            }
            answer(socket, tls, *request);
        }
    }
    if (tls != nullptr) {
        // Tells the client that the data ended on purpose, which matters most for a body framed by
        // closing the connection.
        SSL_shutdown(tls);
        SSL_free(tls);
    }
    // Erase and close share one lock. Otherwise the system could reuse the number for a new
    // connection while the old entry remained, and the wrong socket would be erased or shut down.
    std::lock_guard lock(mutex_);
    open_sockets_.erase(socket);
    ::close(socket);
}

void ScriptedServer::answer(int socket, SSL* tls, const RecordedRequest& request) {
    Script script;
    {
        // The script is copied out and run with the mutex released, so it may call on() or
        // requests() on this server without deadlock, and a slow one does not hold up other
        // connections.
        std::lock_guard lock(mutex_);
        if (auto found = scripts_.find(request.path); found != scripts_.end()) {
            script = found->second;
        }
    }
    ScriptedResponse response;
    if (script) {
        response = script(request);
    } else {
        response.status = 404;
    }
    if (response.never_answer) {
        std::unique_lock lock(mutex_);
        stopping_changed_.wait(lock, [this] { return stopping_; });
        return;
    }
    if (response.head_delay.count() > 0 && !wait(response.head_delay)) {
        return;
    }
    // Must come before the head is built, since it can change the status, the headers and the body
    // length.
    apply_range(response, request);
    // These two statuses carry no body in HTTP, so a scripted body is ignored and no framing
    // header is added.
    const bool bodiless = response.status == 204 || response.status == 304;
    std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " +
                       reason_phrase(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers) {
        head += name + ": " + value + "\r\n";
    }
    if (!bodiless && response.framing == ScriptedResponse::Framing::content_length) {
        head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    } else if (!bodiless && response.framing == ScriptedResponse::Framing::chunked) {
        head += "Transfer-Encoding: chunked\r\n";
    }
    head += "Connection: close\r\n\r\n";
    const Connection connection{socket, tls};
    if (!connection.write(head) || bodiless) {
        return;
    }
    // A step of 4 splits a 10-byte body into 4, 4 and 2. Without trickling the whole body is one
    // piece; the minimum of 1 keeps the step from being zero.
    const std::size_t step = response.trickle_bytes > 0
                                 ? response.trickle_bytes
                                 : std::max<std::size_t>(1, response.body.size());
    for (std::size_t at = 0; at < response.body.size(); at += step) {
        if (response.trickle_pause.count() > 0 && !wait(response.trickle_pause)) {
            return;
        }
        const std::string_view piece = std::string_view(response.body).substr(at, step);
        std::string bytes(piece);
        if (response.framing == ScriptedResponse::Framing::chunked) {
            char size[32];
            // The chunk size is hexadecimal and counts just the piece, so 26 bytes are announced
            // as "1a". A piece is never empty here, which matters because a zero size would end
            // the body.
            std::snprintf(size, sizeof(size), "%zx\r\n", piece.size());
            bytes = size + bytes + "\r\n";
        }
        if (!connection.write(bytes)) {
            return;
        }
    }
    // The zero-length chunk marks a complete body. The early returns above skip it, so a client
    // can tell a cut-off answer from a finished one.
    if (response.framing == ScriptedResponse::Framing::chunked) {
        connection.write("0\r\n\r\n");
    }
}

}  // namespace ferncrest::testing
