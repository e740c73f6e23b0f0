#include "titles/parsing/fetch_url.h"

#include "titles/parsing/fetch_errors.h"
#include "titles/parsing/white_space.h"

namespace ferncrest::titles {

core::Result<base::Url> validate_fetch_url(std::string_view text) {
    if (text.size() > kMaxFetchUrlBytes) {
        return fetch_failed(FetchFailure::url_too_long);
    }
    auto url = base::parse_url(trim_white_space(text));
    if (!url) {
        return fetch_failed(FetchFailure::url_invalid);
    }
    const bool web_scheme = url->scheme() == "http" || url->scheme() == "https";
    if (!web_scheme || !url->has_host() || !url->username().empty() || !url->password().empty()) {
        return fetch_failed(FetchFailure::url_credentials);
    }
    url->remove_fragment();
    return std::move(*url);
}

}  // namespace ferncrest::titles
