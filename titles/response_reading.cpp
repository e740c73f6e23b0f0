/*
 * Turns the parts of an HTTP exchange into checked values: an error into a time-out or the
 * caller's own failure, a header into text, a body into one bounded string. The body reader holds
 * its waits to a single deadline and puts a failed wait through the same time-out test.
 */
#include "titles/response_reading.h"

#include "titles/parsing/white_space.h"

namespace ferncrest::titles {

core::AppError exchange_failure(const net::HttpError& error, net::Clock::time_point deadline,
                                FetchFailure otherwise) {
    if (error.kind == net::HttpErrorKind::timed_out || net::Clock::now() >= deadline) {
        return fetch_error(FetchFailure::timed_out);
    }
    return fetch_error(otherwise);
}

std::string header_text(const net::HttpResponse& response, std::string_view name) {
    const auto value = response.header(name);
    return value && net::is_header_text(*value) ? std::string(*value) : std::string();
}

std::string_view media_type_of(std::string_view content_type) {
    // Without a ";" find gives npos and substr takes the whole value, so "text/html;
    // charset=utf-8" and "text/html" both give "text/html".
    return trim_white_space(content_type.substr(0, content_type.find(';')));
}

boost::asio::awaitable<core::Result<std::string>> read_body_within(net::HttpResponse& response,
                                                                   std::size_t limit,
                                                                   net::Clock::time_point deadline,
                                                                   FetchFailure read_failure,
                                                                   FetchFailure too_large) {
    std::string body;
    while (true) {
        auto reading = response.next_piece(net::WaitLimit::at(deadline));
        auto piece = co_await std::move(reading);
        if (!piece) {
            co_return core::fail(exchange_failure(piece.error(), deadline, read_failure));
        }
        // A successful read that holds no piece marks the end of the body.
        if (!*piece) {
            co_return body;
        }
        // The body never exceeds the limit here, so the subtraction cannot wrap. With a limit of
        // 10 and 8 bytes held, a piece of 2 is taken and a piece of 3 fails.
        if ((*piece)->size() > limit - body.size()) {
            co_return fetch_failed(too_large);
        }
        body += **piece;
    }
}

}  // namespace ferncrest::titles
