// Reads arbitrary bytes as a DNS-over-HTTPS answer, as a host name to look up and as an address
// text. Whatever is accepted must hold: every address of an answer is public and carries the
// port asked for, a looked-up name is non-empty, lower-case and without trailing dot, and an
// address text read back from its own writing gives the same address.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "net/socket_address.h"
#include "titles/parsing/dns_answer.h"
#include "titles/parsing/query_name.h"

namespace {

using ferncrest::net::IpAddress;

void check(bool holds) {
    if (!holds) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::uint16_t port = size > 0 ? static_cast<std::uint16_t>(data[0] * 257) : 443;

    if (const auto answer = ferncrest::titles::parse_dns_answer(text, port)) {
        check(answer->size() <= ferncrest::titles::kMaxAnswerRecords);
        for (const auto& address : *answer) {
            check(ferncrest::titles::is_public_address(address.ip));
            check(address.port == port);
        }
    }

    if (const auto name = ferncrest::titles::query_name(text)) {
        check(!name->empty() && name->back() != '.');
        for (const char c : *name) {
            check(c < 'A' || c > 'Z');
        }
    }

    if (const auto address = IpAddress::parse(text)) {
        const auto again = IpAddress::parse(address->to_string());
        check(again && *again == *address);
    }
    return 0;
}
