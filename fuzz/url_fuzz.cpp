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

void check(const Url& url) {
    const std::string href = url.href();
    const auto again = parse_url(href);
    if (!again || again->href() != href) {
        std::abort();
    }
    // Every accessor must be callable on any parsed URL.
    const std::string parts = url.origin() + url.protocol() + url.host() + url.port() +
                              url.pathname() + url.search() + url.hash();
    if (parts.size() > href.size() * 2 + 64) {
        std::abort();
    }
    Url without_fragment = url;
    without_fragment.remove_fragment();
    const std::size_t cut = url.fragment() ? url.fragment()->size() + 1 : 0;
    if (without_fragment.href() != href.substr(0, href.size() - cut)) {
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
