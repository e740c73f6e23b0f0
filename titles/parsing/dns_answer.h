// Reading one answer of the DNS-over-HTTPS resolver (its JSON form, "application/dns-json").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/records/result.h"
#include "net/socket_address.h"
#include "titles/parsing/public_address.h"

namespace ferncrest::titles {

inline constexpr std::size_t kMaxAnswerRecords = 64;

// The addresses of the answer's A (type 1) and AAAA (type 28) records, in record order and
// each with `port`; records of other types are skipped. Reads only "Status" (must be the
// integer 0), "TC" (must be false), "Answer" (optional array of at most 64 elements) and each
// record's "type" and "data". One unacceptable record fails the whole answer: data that is not
// an address text (dns_invalid), an address `screen` refuses or of the other family than its
// type (only_public). Other failures: dns_failed (not JSON, bad Status or TC), dns_invalid,
// dns_too_many.
core::Result<std::vector<net::SocketAddress>> parse_dns_answer(
    std::string_view body, std::uint16_t port, AddressScreen screen = &is_public_address);

}  // namespace ferncrest::titles
