// Which texts may be fetched for a page title, and the URL that is then requested: the address
// the user typed, and the target of every redirect, pass through here before any network work.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/url.h"
#include "core/records/result.h"

namespace ferncrest::titles {

inline constexpr std::size_t kMaxFetchUrlBytes = 8192;

// The text as an absolute http(s) URL without credentials and without fragment, parsed by the
// WHATWG URL Standard (lower-case scheme and host, ASCII host, default port dropped). Its
// serialisation is what is requested and reported. Fails with url_too_long (over 8,192 bytes
// before trimming), url_invalid or url_credentials (another scheme, no host, a user name or a
// password).
core::Result<base::Url> validate_fetch_url(std::string_view text);

}  // namespace ferncrest::titles
