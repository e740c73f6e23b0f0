// Parses arbitrary bytes as a URL, alone and against a few bases, and checks that what the
// parser accepts serialises to a URL that parses back to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/url.h"

namespace {

using ferncrest::base::parse_url;
using ferncrest::base::Url;

// The parts, put together as the Standard's serialiser does, give href again.
std::string assemble(const Url& url) {
    std::string out(url.protocol());
    if (url.has_host()) {
        out += "//";
        if (!url.username().empty() || !url.password().empty()) {
            out += url.username();
            if (!url.password().empty()) {
                out += ':';
                out += url.password();
            }
            out += '@';
        }
        out += url.host();
    } else if (!url.has_opaque_path() && url.pathname().substr(0, 2) == "//") {
        out += "/.";
    }
    out += url.pathname();
    if (const auto query = url.query()) {
        out += '?';
        out += *query;
    }
    if (const auto fragment = url.fragment()) {
        out += '#';
        out += *fragment;
    }
    return out;
}

bool same_parts(const Url& a, const Url& b) {
    return a.href() == b.href() && a.protocol() == b.protocol() && a.username() == b.username() &&
           a.password() == b.password() && a.host() == b.host() && a.hostname() == b.hostname() &&
           a.port() == b.port() && a.pathname() == b.pathname() && a.search() == b.search() &&
           a.hash() == b.hash() && a.host_type() == b.host_type() &&
           a.port_number() == b.port_number() && a.has_opaque_path() == b.has_opaque_path();
}

void check(const Url& url) {
    const std::string& href = url.href();
    if (assemble(url) != href) {
        std::abort();
    }
    const auto again = parse_url(href);
    if (!again || !same_parts(url, *again)) {
        std::abort();
    }
    static_cast<void>(url.origin());
    Url without_fragment = url;
    without_fragment.remove_fragment();
    const std::size_t cut = url.fragment() ? url.fragment()->size() + 1 : 0;
    if (without_fragment.href() != href.substr(0, href.size() - cut) ||
        without_fragment.fragment() || assemble(without_fragment) != without_fragment.href()) {
        std::abort();
    }
}

const Url& base_at(std::size_t index) {
    static const Url bases[] = {
        *parse_url("https://user:pass@example.com:8080/a/b/c?q=1#f"),
        *parse_url("file:///C:/dir/file.txt"),
        *parse_url("sc://host/path/to"),
        *parse_url("data:text/plain,opaque"),
    };
    return bases[index % 4];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (const auto url = parse_url(input)) {
        check(*url);
    }
    const Url& base = base_at(size == 0 ? 0 : data[0]);
    if (const auto url = parse_url(input, base)) {
        check(*url);
    }
    return 0;
}
