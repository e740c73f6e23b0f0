// Steps the resolver lookup and the page fetch take alike on a response: telling a time-out from
// another failure, taking a header as text, and reading a body within a size limit.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <string>
#include <string_view>

#include "core/records/result.h"
#include "net/http_client.h"
#include "titles/parsing/fetch_errors.h"

namespace ferncrest::titles {

// The failure of an exchange: timed_out when the wait passed the deadline, or when the failure
// (whatever it was) is seen at or after the deadline; `otherwise` else.
core::AppError exchange_failure(const net::HttpError& error, net::Clock::time_point deadline,
                                FetchFailure otherwise);

// The value of the header `name`; empty when it is missing or is not net::is_header_text.
std::string header_text(const net::HttpResponse& response, std::string_view name);

// The part of a Content-Type value before the first ";", without white space at either end.
std::string_view media_type_of(std::string_view content_type);

// The whole body, each wait raced against `deadline` (timed_out). A failed read gives
// `read_failure`; a body that would pass `limit` bytes gives `too_large` as soon as the piece
// that passes it arrives, so no more than `limit` bytes are ever held.
boost::asio::awaitable<core::Result<std::string>> read_body_within(net::HttpResponse& response,
                                                                   std::size_t limit,
                                                                   net::Clock::time_point deadline,
                                                                   FetchFailure read_failure,
                                                                   FetchFailure too_large);

}  // namespace ferncrest::titles
