// `fetch_web_metadata`: the title of the web page at an address a user is saving as a web link,
// and the address finally reached. The address is validated, its host looked up through the
// DNS-over-HTTPS resolver, every address screened, connections pinned to the screened
// addresses, up to 3 redirects followed by hand (each target validated and screened like the
// first address), only HTML answers of at most 262,144 bytes read, and the title extracted.
// Every wait is raced against one deadline 5 seconds after the call begins. Every failure is
// one `web_metadata_unavailable` AppError; there is no partial result, no retry and no cache.
//
// The command runs it as one task of the async runtime, awaiting it directly (no blocking job):
//   auto url = read_fetch_arguments(call.args);    // a failure is the shell's plain text
//   auto fetching = fetch_web_metadata(std::move(*url));
//   answer(call.reply, co_await std::move(fetching), write the WebMetadata);
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <string>

#include "core/records/arguments.h"
#include "core/records/result.h"
#include "core/records/web_page.h"
#include "titles/fetch_settings.h"

namespace ferncrest::titles {

inline constexpr std::string_view kFetchCommand = "fetch_web_metadata";
inline constexpr std::size_t kMaxRedirects = 3;

// The command's argument {"url": string}.
records::ArgumentResult<std::string> read_fetch_arguments(const records::Json& arguments);

// The fetch with this build's settings.
boost::asio::awaitable<core::Result<core::WebMetadata>> fetch_web_metadata(std::string address);

// The fetch with the given settings (tests: loopback servers, a test authority, short limits).
boost::asio::awaitable<core::Result<core::WebMetadata>> fetch_web_metadata(std::string address,
                                                                           FetchSettings settings);

}  // namespace ferncrest::titles
