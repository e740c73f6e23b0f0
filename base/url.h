// URL records parsed and serialised by the WHATWG URL Standard's basic URL parser.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ferncrest::base {

// What kind of host a URL has. `none` is the Standard's null host; `empty` the empty host that
// file URLs may have.
enum class UrlHostType : std::uint8_t { none, domain, ipv4, ipv6, opaque, empty };

class UrlParser;

// One parsed URL. Only the parser makes these; every value is already in its serialised form
// (percent-encoded, lower-case scheme, host in ASCII, default port dropped).
class Url {
  public:
    // The whole URL, with its fragment.
    std::string href() const;
    // The serialised origin: "scheme://host[:port]" for http(s), ws(s) and ftp, the origin of
    // the inner URL for blob URLs, "null" otherwise.
    std::string origin() const;

    // The scheme followed by ":", as in "https:".
    std::string protocol() const { return scheme_ + ':'; }
    // The scheme alone, lower-case, as in "https".
    const std::string& scheme() const { return scheme_; }
    const std::string& username() const { return username_; }
    const std::string& password() const { return password_; }
    // The host and, when there is one, ":" and the port; "" without a host.
    std::string host() const;
    // The serialised host ("example.com", "192.0.2.1", "[::1]"); "" without a host.
    const std::string& hostname() const { return host_; }
    // The port in decimal; "" when the URL has none (also when it was the scheme's default).
    std::string port() const;
    std::string pathname() const;
    // "?" and the query, or "" when the query is missing or empty.
    std::string search() const;
    // "#" and the fragment, or "" when the fragment is missing or empty.
    std::string hash() const;

    // True for the schemes the Standard calls special (http, https, ws, wss, ftp, file).
    bool is_special() const { return special_ != Special::no; }
    bool has_host() const { return host_type_ != UrlHostType::none; }
    UrlHostType host_type() const { return host_type_; }
    // The explicit port, if any (a default port is never kept).
    std::optional<std::uint16_t> port_number() const { return port_; }
    // The default port of a special scheme, if it has one (80, 443, 21).
    std::optional<std::uint16_t> default_port() const;
    bool has_opaque_path() const { return opaque_path_; }
    // The query and fragment without their "?" / "#"; nullopt when missing.
    const std::optional<std::string>& query() const { return query_; }
    const std::optional<std::string>& fragment() const { return fragment_; }

    // Drops the fragment, so that href() ends without any "#".
    void remove_fragment() { fragment_.reset(); }

    friend bool operator==(const Url& a, const Url& b) { return a.href() == b.href(); }

  private:
    friend class UrlParser;
    enum class Special : std::uint8_t { no, http, https, ws, wss, ftp, file };

    std::string scheme_;
    std::string username_;
    std::string password_;
    std::string host_;  // serialised; meaningful unless host_type_ is none
    // The path. A list path is kept as its serialisation: "" for no segments, "/a/b" for
    // segments "a" and "b"; an opaque path is kept as is.
    std::string path_;
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;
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
