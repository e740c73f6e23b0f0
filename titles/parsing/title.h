// The title a new bookmark is offered: the text of the page's first title element, cleaned.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/records/result.h"

namespace ferncrest::titles {

inline constexpr std::size_t kMaxTitleCharacters = 200;

// Reads `body` (the page, at most a few hundred KiB) with `content_type` (the response's
// Content-Type value). The declared charset, when there is one, must be utf-8, utf8 or
// us-ascii, and the body must be valid UTF-8 (else the `encoding` failure). The body is parsed
// by the HTML Standard's algorithm; the title element whose start tag comes first (in any
// namespace, anywhere in the tree) gives the title: its text without control characters, white
// space folded to single spaces, at most 200 characters. None when there is no title element or
// nothing is left of it.
core::Result<std::optional<std::string>> extract_title(std::string_view body,
                                                       std::string_view content_type);

}  // namespace ferncrest::titles
