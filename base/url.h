// URL records parsed and serialised by the WHATWG URL Standard's basic URL parser.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ferncrest::base {

// What kind of host a URL has. `none` is the Standard's null host; `empty` the empty host that
// file URLs may have.
enum class UrlHostType : std::uint8_t { none, domain, ipv4, ipv6, opaque, empty };

class Url;
class UrlParser;
std::optional<Url> parse_url(std::string_view input);
std::optional<Url> parse_url(std::string_view input, const Url& base);

// One parsed URL. Only the parser makes these. The URL is kept as its serialisation (href) with
// the offsets of its parts, so every part is a view into href: percent-encoded, scheme in lower
// case, host in its ASCII form, default port dropped. Views stay valid while the Url lives and
// is not changed.
class Url {
  public:
    // The whole URL, with its fragment.
    const std::string& href() const { return href_; }
    // The serialised origin: "scheme://host[:port]" for http(s), ws(s) and ftp, the origin of
    // the inner URL for blob URLs, "null" otherwise.
    std::string origin() const;

    // The scheme followed by ":", as in "https:".
    std::string_view protocol() const { return part(0, scheme_end_ + 1); }
    // The scheme alone, as in "https".
    std::string_view scheme() const { return part(0, scheme_end_); }
    std::string_view username() const;
    std::string_view password() const;
    // The host and, when there is one, ":" and the port; "" without a host.
    std::string_view host() const;
    // The serialised host ("example.com", "192.0.2.1", "[::1]"); "" without a host.
    std::string_view hostname() const { return part(host_start_, host_end_); }
    // The port in decimal; "" when the URL has none (also when it was the scheme's default).
    std::string_view port() const;
    std::string_view pathname() const { return part(path_start_, path_end()); }
    // "?" and the query, or "" when the query is missing or empty.
    std::string_view search() const;
    // "#" and the fragment, or "" when the fragment is missing or empty.
    std::string_view hash() const;
    // The query and the fragment without "?" / "#"; nullopt when missing.
    std::optional<std::string_view> query() const;
    std::optional<std::string_view> fragment() const;

    // True for the schemes the Standard calls special (http, https, ws, wss, ftp, file).
    bool is_special() const { return special_ != Special::no; }
    bool has_host() const { return host_type_ != UrlHostType::none; }
    UrlHostType host_type() const { return host_type_; }
    // The explicit port, if any (a default port is never kept).
    std::optional<std::uint16_t> port_number() const { return port_; }
    // The default port of the scheme, if it has one (80, 443, 21).
    std::optional<std::uint16_t> default_port() const;
    bool has_opaque_path() const { return opaque_path_; }

    // Drops the fragment, so that href() ends without any "#".
    void remove_fragment();

    friend bool operator==(const Url& a, const Url& b) { return a.href_ == b.href_; }

  private:
    friend class UrlParser;
    friend std::optional<Url> parse_url(std::string_view input);
    friend std::optional<Url> parse_url(std::string_view input, const Url& base);
    Url() = default;

    enum class Special : std::uint8_t { no, http, https, ws, wss, ftp, file };
    static constexpr std::size_t kNone = std::string::npos;

    std::string_view part(std::size_t begin, std::size_t end) const {
        return std::string_view(href_).substr(begin, end - begin);
    }
    std::size_t query_end() const {
        return fragment_start_ == kNone ? href_.size() : fragment_start_;
    }
    std::size_t path_end() const { return query_start_ == kNone ? query_end() : query_start_; }

    // href_ = scheme ":" ["//" [username [":" password] "@"] host [":" port]] path
    //         ["?" query] ["#" fragment]
    // A URL without host whose path starts with "//" has "/." before its path (not part of it).
    std::string href_;
    std::size_t scheme_end_ = 0;       // the ":" after the scheme
    std::size_t username_end_ = 0;     // end of the username
    std::size_t host_start_ = 0;       // start of the host (after "@" when there are credentials)
    std::size_t host_end_ = 0;         // end of the host
    std::size_t path_start_ = 0;       // start of the path (after the port)
    std::size_t query_start_ = kNone;  // the "?", if any
    std::size_t fragment_start_ = kNone;  // the "#", if any
    std::optional<std::uint16_t> port_;
    UrlHostType host_type_ = UrlHostType::none;
    Special special_ = Special::no;
    bool opaque_path_ = false;
};

// Parses `input` as an absolute URL. Returns nullopt when the Standard's parser fails.
// Input that is not well-formed UTF-8 is read with U+FFFD in place of the bad sequences.
std::optional<Url> parse_url(std::string_view input);

// Parses `input` as a URL reference resolved against `base` (a relative path, a query, a
// fragment, a scheme-relative or absolute address).
std::optional<Url> parse_url(std::string_view input, const Url& base);

}  // namespace ferncrest::base
