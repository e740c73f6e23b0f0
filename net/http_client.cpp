/*
 * Fetches over HTTP as coroutines: a client holds only shared, immutable settings, and each get
 * builds a new Transfer from them, waits for the response head and hands the Transfer on to an
 * HttpResponse. The body is then pulled piece by piece through that response. Transfer work is
 * always spawned on the transfer's strand, while the caller resumes on its own executor. Time
 * limits are turned into one absolute instant before each wait begins.
 */
#include "net/http_client.h"

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "net/curl_transfer.h"

namespace ferncrest::net {
namespace {

using boost::asio::awaitable;

// The instant a wait that starts now must end by.
Clock::time_point wait_end(const WaitLimit& limit, std::optional<Clock::time_point> deadline) {
    // max() stands for no limit, and the earliest of the limits that are set wins.
    Clock::time_point end = Clock::time_point::max();
    if (limit.until) {
        end = std::min(end, *limit.until);
    }
    if (limit.per_wait) {
        // Counted from this call, so every new wait gets the full span again, unlike the two
        // absolute instants.
        end = std::min(end, Clock::now() + *limit.per_wait);
    }
    if (deadline) {
        end = std::min(end, *deadline);
    }
    return end;
}

template <class T>
awaitable<std::optional<T>> boxed(awaitable<T> work) {
    co_return co_await std::move(work);
}

// Runs `work` on the transfer's strand and hands its value back to the awaiting coroutine.
// (co_spawn needs a default-constructible value, hence the box.)
template <class T>
awaitable<T> on_strand(const detail::Transfer::Strand& strand, awaitable<T> work) {
    auto spawned =
        boost::asio::co_spawn(strand, boxed(std::move(work)), boost::asio::use_awaitable);
    // An exception thrown by the work is rethrown here, so the box is full whenever the next line
    // opens it.
    std::optional<T> value = co_await std::move(spawned);
    co_return std::move(*value);
}

// Appends to what is already in `out`. For example "a b&c" becomes "a+b%26c": '&' is 0x26, giving
// the digits 2 and 6. The unsigned cast keeps bytes from 0x80 up from indexing kHex with a
// negative number.
void append_form_encoded(std::string& out, std::string_view text) {
    constexpr char kHex[] = "0123456789ABCDEF";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool kept = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                          (byte >= '0' && byte <= '9') || byte == '*' || byte == '-' ||
                          byte == '.' || byte == '_';
        if (kept) {
            out.push_back(c);
        } else if (byte == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0xF]);
        }
    }
}

}  // namespace

// Rejects CR, LF and other control bytes, so a value cannot break out of its header line. Bytes
// above 0x7E fail whether char is signed or not; an empty value passes.
bool is_header_text(std::string_view value) {
    return std::all_of(value.begin(), value.end(),
                       [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); });
}

void append_form_query(std::string& url,
                       const std::vector<std::pair<std::string, std::string>>& pairs) {
    for (const auto& [name, value] : pairs) {
        // Looked up afresh for each pair: "/p" with a=1 and b=2 grows to "/p?a=1" and then
        // "/p?a=1&b=2".
        url.push_back(url.find('?') == std::string::npos ? '?' : '&');
        append_form_encoded(url, name);
        url.push_back('=');
        append_form_encoded(url, value);
    }
}

// HttpResponse

HttpResponse::HttpResponse(std::shared_ptr<detail::Transfer> transfer,
                           std::optional<Clock::time_point> deadline)
    : transfer_(std::move(transfer)), deadline_(deadline) {}
HttpResponse::HttpResponse(HttpResponse&&) noexcept = default;
HttpResponse& HttpResponse::operator=(HttpResponse&&) noexcept = default;
HttpResponse::~HttpResponse() = default;

// The first matching field wins when a name is repeated. The view points into headers_, so it must
// not outlive the response.
std::optional<std::string_view> HttpResponse::header(std::string_view name) const {
    for (const HttpField& field : headers_) {
        if (detail::ascii_iequals(field.name, name)) {
            return std::string_view(field.value);
        }
    }
    return std::nullopt;
}

awaitable<HttpResult<std::optional<std::string>>> HttpResponse::next_piece(WaitLimit limit) {
    // Empty after read_body was stopped early, or when this response has been moved from.
    if (!transfer_) {
        co_return unexpected(HttpError{HttpErrorKind::request, "the body was not read to its end"});
    }
    const Clock::time_point end = wait_end(limit, deadline_);
    // This copy keeps the transfer alive during the wait, even if transfer_ is reset meanwhile.
    std::shared_ptr<detail::Transfer> transfer = transfer_;
    auto waiting = on_strand(transfer->strand(), transfer->await_piece(end));
    auto piece = co_await std::move(waiting);
    co_return piece;
}

// The limit is applied anew to each piece: with a per_wait of 5 s, pieces 4 s apart can go on
// arriving until `until` or the deadline passes. The view given to on_piece is valid only during
// that call.
awaitable<HttpResult<void>> HttpResponse::read_body(
    std::function<BodyStep(std::string_view)> on_piece, WaitLimit limit) {
    while (true) {
        auto reading = next_piece(limit);
        auto piece = co_await std::move(reading);
        if (!piece) {
            co_return unexpected(std::move(piece).error());
        }
        if (!*piece) {
            co_return HttpResult<void>();
        }
        if (on_piece(**piece) == BodyStep::stop) {
            transfer_.reset();  // ends the transfer and closes its connection now
            co_return HttpResult<void>();
        }
    }
}

// HttpClient

HttpResult<HttpClient> HttpClient::create(HttpClientOptions options) {
    auto settings = detail::make_client_settings(std::move(options));
    if (!settings) {
        return unexpected(std::move(settings).error());
    }
    return HttpClient(std::make_shared<const detail::ClientSettings>(std::move(*settings)));
}

HttpClient::HttpClient(std::shared_ptr<const detail::ClientSettings> settings)
    : settings_(std::move(settings)) {}
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

awaitable<HttpResult<HttpResponse>> HttpClient::get(HttpRequest request, WaitLimit limit) {
    // Handed to the response as well, so it also bounds the body waits; `limit` covers the head
    // alone.
    const std::optional<Clock::time_point> deadline = settings_->options.deadline;
    const Clock::time_point end = wait_end(limit, deadline);
    auto executor = co_await boost::asio::this_coro::executor;
    auto created = detail::Transfer::create(executor, settings_, request);
    if (!created) {
        co_return unexpected(std::move(created).error());
    }
    std::shared_ptr<detail::Transfer> transfer = std::move(*created);
    auto waiting = on_strand(transfer->strand(), transfer->await_head(end));
    auto head = co_await std::move(waiting);
    if (!head) {
        // Returning here drops the last owner, which ends the transfer.
        co_return unexpected(std::move(head).error());
    }
    HttpResponse response(std::move(transfer), deadline);
    response.status_ = head->status;
    response.headers_ = std::move(head->headers);
    response.content_length_ = head->content_length;
    co_return response;
}

}  // namespace ferncrest::net
