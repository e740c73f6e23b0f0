#include "net/curl_transfer.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstring>
#include <limits>
#include <utility>

#include "base/url.h"

namespace ferncrest::net::detail {
namespace {

// Bytes of response head (status line and fields) accepted before the transfer is refused.
constexpr size_t kMaxHeadBytes = size_t{256} * 1024;

HttpError build_error(std::string detail) {
    return HttpError{HttpErrorKind::build, std::move(detail)};
}
HttpError request_error(std::string detail) {
    return HttpError{HttpErrorKind::request, std::move(detail)};
}

template <class Value>
bool set(CURL* easy, CURLoption option, Value value) {
    return curl_easy_setopt(easy, option, value) == CURLE_OK;
}

std::string_view trim_blanks(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// The body length announced by Content-Length; none under a Transfer-Encoding, which overrides
// it, or when the value is not a plain decimal number. Lengths past 64 bits saturate.
std::optional<std::uint64_t> announced_length(const std::vector<HttpField>& fields) {
    const HttpField* length = nullptr;
    for (const HttpField& field : fields) {
        if (ascii_iequals(field.name, "transfer-encoding")) {
            return std::nullopt;
        }
        if (length == nullptr && ascii_iequals(field.name, "content-length")) {
            length = &field;
        }
    }
    if (length == nullptr || length->value.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char c : length->value) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
            return std::numeric_limits<std::uint64_t>::max();
        }
        value = value * 10 + digit;
    }
    return value;
}

std::optional<SocketAddress> socket_address_of(const curl_sockaddr& address) {
    sockaddr_storage storage{};
    if (address.addrlen > sizeof(storage)) {
        return std::nullopt;
    }
    std::memcpy(&storage, &address.addr, address.addrlen);
    if (address.family == AF_INET && address.addrlen >= sizeof(sockaddr_in)) {
        sockaddr_in v4{};
        std::memcpy(&v4, &storage, sizeof(v4));
        std::array<std::uint8_t, 4> bytes{};
        std::memcpy(bytes.data(), &v4.sin_addr, bytes.size());
        return SocketAddress{IpAddress::v4(bytes), ntohs(v4.sin_port)};
    }
    if (address.family == AF_INET6 && address.addrlen >= sizeof(sockaddr_in6)) {
        sockaddr_in6 v6{};
        std::memcpy(&v6, &storage, sizeof(v6));
        std::array<std::uint8_t, 16> bytes{};
        std::memcpy(bytes.data(), &v6.sin6_addr, bytes.size());
        return SocketAddress{IpAddress::v6(bytes), ntohs(v6.sin6_port)};
    }
    return std::nullopt;
}

bool is_host_name_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_';
}

// CURLOPT_RESOLVE lines that send the pinned name to its addresses, with and without a trailing
// dot, so that either spelling finds them. An IP literal needs none: curl connects to it as it
// stands, and the socket check holds it to the list.
HttpResult<std::vector<std::string>> resolve_entries(const HostPin& pin) {
    if (pin.host.empty() || pin.addresses.empty()) {
        return unexpected(build_error("a pinned host needs a name and at least one address"));
    }
    const std::uint16_t port = pin.addresses.front().port;
    std::string addresses;
    for (const SocketAddress& address : pin.addresses) {
        if (address.port != port) {
            return unexpected(build_error("the pinned addresses carry different ports"));
        }
        addresses += addresses.empty() ? "" : ",";
        addresses +=
            address.ip.is_v4() ? address.ip.to_string() : "[" + address.ip.to_string() + "]";
    }
    if (IpAddress::parse(pin.host)) {
        return std::vector<std::string>{};
    }
    if (!std::all_of(pin.host.begin(), pin.host.end(), is_host_name_byte)) {
        return unexpected(build_error("the pinned host name holds bytes a host name cannot"));
    }
    std::vector<std::string> entries;
    std::string_view name = pin.host;
    entries.push_back(std::string(name) + ":" + std::to_string(port) + ":" + addresses);
    while (!name.empty() && name.back() == '.') {
        name.remove_suffix(1);
    }
    if (!name.empty() && name.size() != pin.host.size()) {
        entries.push_back(std::string(name) + ":" + std::to_string(port) + ":" + addresses);
    }
    return entries;
}

// The options every request of a client carries.
HttpResult<void> apply_client_settings(CURL* easy, const ClientSettings& settings,
                                       CurlList& resolve) {
    const HttpClientOptions& options = settings.options;
    const char* schemes = options.schemes == Schemes::https ? "https" : "http,https";
    bool ok = set(easy, CURLOPT_NOSIGNAL, 1L) && set(easy, CURLOPT_PROXY, "") &&
              set(easy, CURLOPT_FOLLOWLOCATION, 0L) && set(easy, CURLOPT_PROTOCOLS_STR, schemes) &&
              set(easy, CURLOPT_REDIR_PROTOCOLS_STR, schemes) &&
              set(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)) &&
              set(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L) &&
              set(easy, CURLOPT_SSL_VERIFYPEER, 1L) && set(easy, CURLOPT_SSL_VERIFYHOST, 2L) &&
              set(easy, CURLOPT_FORBID_REUSE, 1L) && set(easy, CURLOPT_FRESH_CONNECT, 1L);
    if (ok && options.ca_file) {
        ok = set(easy, CURLOPT_CAINFO, options.ca_file->c_str());
    }
    if (ok && options.user_agent) {
        ok = set(easy, CURLOPT_USERAGENT, options.user_agent->c_str());
    }
    if (ok && options.connect_timeout) {
        ok = set(easy, CURLOPT_CONNECTTIMEOUT_MS,
                 static_cast<long>(options.connect_timeout->count()));
    }
    if (ok && settings.timeout_ms) {
        ok = set(easy, CURLOPT_TIMEOUT_MS, *settings.timeout_ms);
    }
    if (ok && !settings.resolve_entries.empty()) {
        for (const std::string& entry : settings.resolve_entries) {
            ok = ok && resolve.append(entry);
        }
        ok = ok && set(easy, CURLOPT_RESOLVE, resolve.get());
    }
    if (!ok) {
        return unexpected(build_error("libcurl refused the client's settings"));
    }
    return {};
}

// The URL curl is given: the request's URL as this program's parser serialises it, without
// fragment, with the query pairs appended.
HttpResult<std::string> request_url(const ClientSettings& settings, const HttpRequest& request) {
    auto url = base::parse_url(request.url);
    if (!url) {
        return unexpected(request_error("the URL is not valid"));
    }
    const bool https = url->scheme() == "https";
    const bool http_allowed = settings.options.schemes == Schemes::http_and_https;
    if (!https && !(url->scheme() == "http" && http_allowed)) {
        return unexpected(request_error("the URL's scheme is not allowed"));
    }
    if (!url->username().empty() || !url->password().empty()) {
        return unexpected(request_error("the URL carries credentials"));
    }
    if (const auto& pin = settings.options.pin) {
        std::string_view host = url->hostname();
        if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
            host = host.substr(1, host.size() - 2);
        }
        const std::uint16_t port = url->port_number().value_or(url->default_port().value_or(0));
        if (host != pin->host || port != pin->addresses.front().port) {
            return unexpected(request_error("the URL's host is not the pinned host"));
        }
    }
    url->remove_fragment();
    std::string text = url->href();
    append_form_query(text, request.query);
    return text;
}

}  // namespace

void ensure_curl_initialised() {
    static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
    static_cast<void>(initialised);
}

bool ascii_iequals(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto lower = [](char c) {
            return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        };
        return lower(x) == lower(y);
    });
}

std::string printable(std::string_view text) {
    constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            out.push_back(c);
        } else {
            out += "\\x";
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0xF]);
        }
    }
    return out;
}

HttpResult<ClientSettings> make_client_settings(HttpClientOptions options) {
    ClientSettings settings;
    if (options.deadline) {
        const auto left = *options.deadline - Clock::now();
        if (left <= Clock::duration::zero()) {
            return unexpected(build_error("the deadline has already passed"));
        }
        // Rounded up, so that curl's own time-out never ends a transfer before the deadline:
        // a failure seen before it would not count as the deadline passing.
        const auto left_ms =
            std::chrono::ceil<std::chrono::milliseconds>(left) + std::chrono::milliseconds(1);
        settings.timeout_ms = static_cast<long>(left_ms.count());
    }
    if (options.pin) {
        auto entries = resolve_entries(*options.pin);
        if (!entries) {
            return unexpected(std::move(entries).error());
        }
        settings.resolve_entries = std::move(*entries);
    }
    settings.options = std::move(options);

    // Every option must be one this libcurl accepts.
    ensure_curl_initialised();
    CurlEasy trial(curl_easy_init());
    if (!trial) {
        return unexpected(build_error("libcurl could not make a handle"));
    }
    CurlList resolve;
    if (auto applied = apply_client_settings(trial.get(), settings, resolve); !applied) {
        return unexpected(std::move(applied).error());
    }
    return settings;
}

bool pin_admits(const std::optional<HostPin>& pin, const SocketAddress& address) {
    if (!pin) {
        return true;
    }
    return std::find(pin->addresses.begin(), pin->addresses.end(), address) != pin->addresses.end();
}

HttpResult<std::shared_ptr<Transfer>> Transfer::create(
    const boost::asio::any_io_executor& executor, std::shared_ptr<const ClientSettings> settings,
    const HttpRequest& request) {
    auto url = request_url(*settings, request);
    if (!url) {
        return unexpected(std::move(url).error());
    }
    std::shared_ptr<Transfer> transfer(new Transfer(executor, std::move(settings)));
    if (auto configured = transfer->configure(*url, request.headers); !configured) {
        return unexpected(std::move(configured).error());
    }
    return transfer;
}

Transfer::Transfer(const boost::asio::any_io_executor& executor,
                   std::shared_ptr<const ClientSettings> settings)
    : strand_(boost::asio::make_strand(executor)), settings_(std::move(settings)), wake_(strand_) {}

Transfer::~Transfer() {
    if (started_) {
        curl_multi_remove_handle(multi_.get(), easy_.get());
    }
    // Cleaning up closes the connections through on_close_socket, which lets go of the sockets'
    // reactor registrations first.
    easy_.reset();
    multi_.reset();
    for (auto& entry : sockets_) {
        static_cast<void>(entry.second.descriptor->release());
    }
}

HttpResult<void> Transfer::configure(const std::string& url,
                                     const std::vector<HttpField>& headers) {
    ensure_curl_initialised();
    easy_.reset(curl_easy_init());
    multi_.reset(curl_multi_init());
    if (!easy_ || !multi_) {
        return unexpected(request_error("libcurl could not make a handle"));
    }
    if (auto applied = apply_client_settings(easy_.get(), *settings_, resolve_); !applied) {
        return unexpected(request_error(applied.error().detail));
    }
    for (const HttpField& field : headers) {
        const auto bad = [](char c) { return c == '\r' || c == '\n' || c == '\0'; };
        if (field.name.empty() || field.name.find(':') != std::string::npos ||
            std::any_of(field.name.begin(), field.name.end(), bad) ||
            std::any_of(field.value.begin(), field.value.end(), bad)) {
            return unexpected(request_error("a request header is not a valid field"));
        }
        // "Name;" is curl's way of sending a field with an empty value.
        const std::string line =
            field.value.empty() ? field.name + ";" : field.name + ": " + field.value;
        if (!request_headers_.append(line)) {
            return unexpected(request_error("libcurl could not store a request header"));
        }
    }
    CURL* easy = easy_.get();
    curl_write_callback header_callback = &Transfer::on_header;
    curl_write_callback body_callback = &Transfer::on_body;
    curl_opensocket_callback open_callback = &Transfer::on_open_socket;
    curl_closesocket_callback close_callback = &Transfer::on_close_socket;
    curl_socket_callback socket_callback = &Transfer::on_socket;
    curl_multi_timer_callback timer_callback = &Transfer::on_timer;
    const bool ok =
        set(easy, CURLOPT_URL, url.c_str()) && set(easy, CURLOPT_PATH_AS_IS, 1L) &&
        set(easy, CURLOPT_HTTPGET, 1L) && set(easy, CURLOPT_HTTPHEADER, request_headers_.get()) &&
        set(easy, CURLOPT_ERRORBUFFER, error_text_.data()) &&
        set(easy, CURLOPT_HEADERFUNCTION, header_callback) && set(easy, CURLOPT_HEADERDATA, this) &&
        set(easy, CURLOPT_WRITEFUNCTION, body_callback) && set(easy, CURLOPT_WRITEDATA, this) &&
        set(easy, CURLOPT_OPENSOCKETFUNCTION, open_callback) &&
        set(easy, CURLOPT_OPENSOCKETDATA, this) &&
        set(easy, CURLOPT_CLOSESOCKETFUNCTION, close_callback) &&
        set(easy, CURLOPT_CLOSESOCKETDATA, this) &&
        curl_multi_setopt(multi_.get(), CURLMOPT_SOCKETFUNCTION, socket_callback) == CURLM_OK &&
        curl_multi_setopt(multi_.get(), CURLMOPT_SOCKETDATA, this) == CURLM_OK &&
        curl_multi_setopt(multi_.get(), CURLMOPT_TIMERFUNCTION, timer_callback) == CURLM_OK &&
        curl_multi_setopt(multi_.get(), CURLMOPT_TIMERDATA, this) == CURLM_OK;
    if (!ok) {
        return unexpected(request_error("libcurl refused the request's settings"));
    }
    return {};
}

boost::asio::awaitable<HttpResult<Transfer::Head>> Transfer::await_head(Clock::time_point until) {
    auto self = shared_from_this();
    if (!started_) {
        if (curl_multi_add_handle(multi_.get(), easy_.get()) != CURLM_OK) {
            co_return unexpected(request_error("libcurl could not start the transfer"));
        }
        started_ = true;
    }
    auto pumping = pump([this] { return head_done_; }, until);
    auto pumped = co_await std::move(pumping);
    if (!pumped) {
        co_return unexpected(std::move(pumped).error());
    }
    if (!head_done_) {
        co_return unexpected(failure());
    }
    co_return head_;
}

boost::asio::awaitable<HttpResult<std::optional<std::string>>> Transfer::await_piece(
    Clock::time_point until) {
    auto self = shared_from_this();
    if (!piece_ready_ && paused_ && !finished_) {
        paused_ = false;
        curl_easy_pause(easy_.get(), CURLPAUSE_CONT);
        arm_sockets();
    }
    auto pumping = pump([this] { return piece_ready_; }, until);
    auto pumped = co_await std::move(pumping);
    if (!pumped) {
        co_return unexpected(std::move(pumped).error());
    }
    if (piece_ready_) {
        piece_ready_ = false;
        co_return std::optional<std::string>(std::exchange(piece_, std::string()));
    }
    if (result_ != CURLE_OK) {
        co_return unexpected(failure());
    }
    co_return std::optional<std::string>();
}

template <class Ready>
boost::asio::awaitable<HttpResult<void>> Transfer::pump(Ready ready, Clock::time_point until) {
    while (!ready() && !finished_) {
        if (!ready_.empty()) {
            for (const ReadyEvent& event : std::exchange(ready_, {})) {
                socket_action(event.socket, event.event);
            }
            continue;
        }
        const auto now = Clock::now();
        if (curl_due_ && *curl_due_ <= now) {
            curl_due_.reset();
            socket_action(CURL_SOCKET_TIMEOUT, 0);
            continue;
        }
        if (now >= until) {
            co_return unexpected(HttpError{HttpErrorKind::timed_out, "deadline has elapsed"});
        }
        // Sleeps until a socket is ready (its handler cancels the timer), curl's own timer is
        // due, or the limit passes.
        wake_.expires_at(std::min({until, curl_due_.value_or(until), now + std::chrono::hours(1)}));
        boost::system::error_code ignored;
        co_await wake_.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ignored));
    }
    co_return HttpResult<void>();
}

void Transfer::socket_action(curl_socket_t socket, int event) {
    int running = 0;
    const CURLMcode code = curl_multi_socket_action(multi_.get(), socket, event, &running);
    if (code != CURLM_OK && !finished_) {
        finished_ = true;
        result_ = CURLE_ABORTED_BY_CALLBACK;
        if (error_text_[0] == '\0') {
            std::strncpy(error_text_.data(), curl_multi_strerror(code), error_text_.size() - 1);
        }
    }
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_.get(), &queued)) {
        if (message->msg == CURLMSG_DONE && !finished_) {
            finished_ = true;
            result_ = message->data.result;
        }
    }
    arm_sockets();
}

void Transfer::arm_sockets() {
    for (auto& [socket, watch] : sockets_) {
        if ((watch.wanted & CURL_POLL_IN) != 0 && !watch.reading) {
            arm(socket, watch, true);
        }
        if ((watch.wanted & CURL_POLL_OUT) != 0 && !watch.writing) {
            arm(socket, watch, false);
        }
    }
}

void Transfer::arm(curl_socket_t socket, SocketWatch& watch, bool read) {
    (read ? watch.reading : watch.writing) = true;
    const auto wait = read ? boost::asio::posix::descriptor_base::wait_read
                           : boost::asio::posix::descriptor_base::wait_write;
    watch.descriptor->async_wait(wait, [weak = weak_from_this(), socket, id = watch.id,
                                        read](const boost::system::error_code& error) {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        auto found = self->sockets_.find(socket);
        if (found == self->sockets_.end() || found->second.id != id) {
            return;
        }
        (read ? found->second.reading : found->second.writing) = false;
        if (error == boost::asio::error::operation_aborted) {
            return;
        }
        int event = read ? CURL_CSELECT_IN : CURL_CSELECT_OUT;
        if (error) {
            event = CURL_CSELECT_ERR;
        }
        self->ready_.push_back(ReadyEvent{socket, event});
        self->wake_.cancel();
    });
}

HttpError Transfer::failure() const {
    if (error_text_[0] != '\0') {
        return request_error(printable(error_text_.data()));
    }
    if (result_ != CURLE_OK) {
        return request_error(curl_easy_strerror(result_));
    }
    return request_error("the connection ended without a response");
}

void Transfer::forget_socket(curl_socket_t socket) {
    auto found = sockets_.find(socket);
    if (found == sockets_.end()) {
        return;
    }
    // Releasing cancels the pending waits and leaves the descriptor open for curl to close.
    static_cast<void>(found->second.descriptor->release());
    sockets_.erase(found);
}

size_t Transfer::on_header(char* data, size_t size, size_t count, void* self) {
    try {
        return static_cast<Transfer*>(self)->take_header_line(std::string_view(data, size * count));
    } catch (...) {
        return 0;
    }
}

size_t Transfer::take_header_line(std::string_view line) {
    if (head_done_) {
        return line.size();  // trailer fields after a chunked body are not part of the head
    }
    head_bytes_ += line.size();
    if (head_bytes_ > kMaxHeadBytes) {
        std::strncpy(error_text_.data(), "the response head is too large", error_text_.size() - 1);
        return 0;
    }
    std::string_view content = line;
    while (!content.empty() && (content.back() == '\n' || content.back() == '\r')) {
        content.remove_suffix(1);
    }
    if (content.empty()) {
        long status = 0;
        curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &status);
        if (status >= 100 && status < 200) {
            head_.headers.clear();  // an interim response; the final one follows
            return line.size();
        }
        head_.status = status;
        head_.content_length = announced_length(head_.headers);
        head_done_ = true;
        return line.size();
    }
    if (content.starts_with("HTTP/")) {
        head_.headers.clear();
        return line.size();
    }
    if (content.front() == ' ' || content.front() == '\t') {
        if (!head_.headers.empty()) {  // an obsolete folded continuation line
            std::string& value = head_.headers.back().value;
            value += value.empty() ? "" : " ";
            value += trim_blanks(content);
        }
        return line.size();
    }
    const size_t colon = content.find(':');
    if (colon == std::string_view::npos) {
        return line.size();
    }
    head_.headers.push_back(HttpField{std::string(content.substr(0, colon)),
                                      std::string(trim_blanks(content.substr(colon + 1)))});
    return line.size();
}

size_t Transfer::on_body(char* data, size_t size, size_t count, void* self) {
    auto* transfer = static_cast<Transfer*>(self);
    const size_t length = size * count;
    if (transfer->piece_ready_) {
        transfer->paused_ = true;  // curl keeps the bytes and hands them over again later
        return CURL_WRITEFUNC_PAUSE;
    }
    try {
        transfer->piece_.assign(data, length);
    } catch (...) {
        return 0;
    }
    transfer->piece_ready_ = length > 0;
    return length;
}

curl_socket_t Transfer::on_open_socket(void* self, curlsocktype purpose, curl_sockaddr* address) {
    const auto* transfer = static_cast<Transfer*>(self);
    if (purpose != CURLSOCKTYPE_IPCXN || address == nullptr) {
        return CURL_SOCKET_BAD;
    }
    const auto target = socket_address_of(*address);
    if (!target || !pin_admits(transfer->settings_->options.pin, *target)) {
        return CURL_SOCKET_BAD;
    }
    const int socket =
        ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    return socket < 0 ? CURL_SOCKET_BAD : socket;
}

int Transfer::on_close_socket(void* self, curl_socket_t socket) {
    static_cast<Transfer*>(self)->forget_socket(socket);
    return ::close(socket);
}

int Transfer::on_socket(CURL* /*easy*/, curl_socket_t socket, int what, void* self,
                        void* /*unused*/) {
    auto* transfer = static_cast<Transfer*>(self);
    if (what == CURL_POLL_REMOVE) {
        transfer->forget_socket(socket);
        return 0;
    }
    try {
        auto [entry, added] = transfer->sockets_.try_emplace(socket);
        SocketWatch& watch = entry->second;
        if (added) {
            watch.id = transfer->next_watch_id_++;
            watch.descriptor =
                std::make_unique<boost::asio::posix::stream_descriptor>(transfer->strand_);
            boost::system::error_code error;
            watch.descriptor->assign(socket, error);
            if (error) {
                transfer->sockets_.erase(entry);
                return -1;
            }
        }
        watch.wanted = what;
        return 0;
    } catch (...) {
        return -1;
    }
}

int Transfer::on_timer(CURLM* /*multi*/, long timeout_ms, void* self) {
    auto* transfer = static_cast<Transfer*>(self);
    if (timeout_ms < 0) {
        transfer->curl_due_.reset();
    } else {
        transfer->curl_due_ = Clock::now() + std::chrono::milliseconds(timeout_ms);
    }
    return 0;
}

}  // namespace ferncrest::net::detail
