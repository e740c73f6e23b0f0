#include "base/url.h"

namespace ferncrest::base {

std::string Url::href() const {
    std::string out;
    out.reserve(scheme_.size() + username_.size() + password_.size() + host_.size() + path_.size() +
                (query_ ? query_->size() : 0) + (fragment_ ? fragment_->size() : 0) + 16);
    out += scheme_;
    out.push_back(':');
    if (has_host()) {
        out += "//";
        if (!username_.empty() || !password_.empty()) {
            out += username_;
            if (!password_.empty()) {
                out.push_back(':');
                out += password_;
            }
            out.push_back('@');
        }
        out += host_;
        if (port_) {
            out.push_back(':');
            out += std::to_string(*port_);
        }
    } else if (!opaque_path_ && path_.size() > 1 && path_[0] == '/' && path_[1] == '/') {
        // Without "/." a first empty segment would read back as an authority.
        out += "/.";
    }
    out += path_;
    if (query_) {
        out.push_back('?');
        out += *query_;
    }
    if (fragment_) {
        out.push_back('#');
        out += *fragment_;
    }
    return out;
}

std::string Url::origin() const {
    switch (special_) {
        case Special::http:
        case Special::https:
        case Special::ws:
        case Special::wss:
        case Special::ftp:
            return scheme_ + "://" + host();
        case Special::file:
            return "null";
        case Special::no:
            break;
    }
    if (scheme_ == "blob") {
        const auto inner = parse_url(pathname());
        if (inner && (inner->special_ == Special::http || inner->special_ == Special::https)) {
            return inner->origin();
        }
    }
    return "null";
}

std::string Url::host() const {
    if (!port_) {
        return host_;
    }
    return host_ + ':' + std::to_string(*port_);
}

std::string Url::port() const {
    return port_ ? std::to_string(*port_) : std::string();
}

std::string Url::pathname() const {
    return path_;
}

std::string Url::search() const {
    return query_ && !query_->empty() ? '?' + *query_ : std::string();
}

std::string Url::hash() const {
    return fragment_ && !fragment_->empty() ? '#' + *fragment_ : std::string();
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
