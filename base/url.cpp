/*
 * Cuts the parts of a URL out of its serialised text by stored offsets, and derives the origin and
 * default port from the kind of scheme. Accessors for optional parts first check that the part is
 * there, because its offset means nothing otherwise.
 */
#include "base/url.h"

namespace ferncrest::base {

std::string_view Url::username() const {
    // The 3 skips the "://" after the scheme.
    return has_host() ? part(scheme_end_ + 3, username_end_) : std::string_view();
}

std::string_view Url::password() const {
    // With a password, ":" follows the username and "@" ends the password.
    if (!has_host() || username_end_ >= host_start_ || href_[username_end_] != ':') {
        return {};
    }
    // For scheme "https", username "u" and password "p", the username ends at 9 and the host
    // starts at 12, so the range is [10, 11).
    return part(username_end_ + 1, host_start_ - 1);
}

std::string_view Url::host() const {
    return has_host() ? part(host_start_, path_start_) : std::string_view();
}

std::string_view Url::port() const {
    return port_ ? part(host_end_ + 1, path_start_) : std::string_view();
}

std::string_view Url::search() const {
    // A bare "?" gives empty text here, while query() returns an engaged empty view.
    if (query_start_ == kNone || query_end() - query_start_ <= 1) {
        return {};
    }
    return part(query_start_, query_end());
}

std::string_view Url::hash() const {
    if (fragment_start_ == kNone || href_.size() - fragment_start_ <= 1) {
        return {};
    }
    return part(fragment_start_, href_.size());
}

std::optional<std::string_view> Url::query() const {
    if (query_start_ == kNone) {
        return std::nullopt;
    }
    return part(query_start_ + 1, query_end());
}

std::optional<std::string_view> Url::fragment() const {
    if (fragment_start_ == kNone) {
        return std::nullopt;
    }
    return part(fragment_start_ + 1, href_.size());
}

void Url::remove_fragment() {
    if (fragment_start_ != kNone) {
        href_.resize(fragment_start_);
        // query_end(), and through it path_end(), reads this offset, so it has to be cleared along
        // with the cut.
        fragment_start_ = kNone;
    }
}

std::string Url::origin() const {
    switch (special_) {
        case Special::http:
        case Special::https:
        case Special::ws:
        case Special::wss:
        case Special::ftp: {
            std::string out(scheme());
            out += "://";
            out += host();
            return out;
        }
        case Special::file:
            return "null";
        case Special::no:
            break;
    }
    if (scheme() == "blob") {
        // The path of a blob URL is parsed as a URL of its own. An http or https inner URL returns
        // from the switch above, so the recursion goes one level deep.
        const auto inner = parse_url(pathname());
        if (inner && (inner->special_ == Special::http || inner->special_ == Special::https)) {
            return inner->origin();
        }
    }
    return "null";
}

std::optional<std::uint16_t> Url::default_port() const {
    switch (special_) {
        case Special::http:
        case Special::ws:
            return 80;
        case Special::https:
        case Special::wss:
            return 443;
        case Special::ftp:
            return 21;
        case Special::file:
        case Special::no:
            break;
    }
    return std::nullopt;
}

}  // namespace ferncrest::base
