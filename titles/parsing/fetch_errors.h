// The failures of a page-title fetch. Every one is the AppError `web_metadata_unavailable` with its
// own Chinese and English message; most invite the user to enter the title by hand.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/records/result.h"

namespace ferncrest::titles {

inline constexpr std::string_view kFetchErrorCode = "web_metadata_unavailable";

enum class FetchFailure : std::uint8_t {
    url_too_long,
    url_invalid,
    url_credentials,
    no_host,
    bad_port,
    only_public,  // a local name, an empty or too long address list, a non-public address
    timed_out,
    resolver_client,
    resolver_request,
    resolver_status,
    resolver_media_type,
    resolver_read,
    resolver_too_large,
    dns_failed,
    dns_invalid,
    dns_too_many,
    page_client,
    page_request,
    too_many_redirects,
    redirect_invalid,
    no_usable_content,
    not_html,
    page_too_large,
    page_read,
    encoding,
};

core::AppError fetch_error(FetchFailure failure);

inline Unexpected<core::AppError> fetch_failed(FetchFailure failure) {
    return core::fail(fetch_error(failure));
}

}  // namespace ferncrest::titles
