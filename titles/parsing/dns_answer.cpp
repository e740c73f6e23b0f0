#include "titles/parsing/dns_answer.h"

#include <nlohmann/json.hpp>

#include "titles/parsing/fetch_errors.h"

namespace ferncrest::titles {
namespace {

using Json = nlohmann::json;

constexpr std::int64_t kAddressV4 = 1;
constexpr std::int64_t kAddressV6 = 28;

bool is_integer(const Json& value, std::int64_t wanted) {
    if (value.is_number_unsigned()) {
        return wanted >= 0 && value.get<std::uint64_t>() == static_cast<std::uint64_t>(wanted);
    }
    return value.is_number_integer() && value.get<std::int64_t>() == wanted;
}

bool answered(const Json& document) {
    if (!document.is_object()) {
        return false;
    }
    const auto status = document.find("Status");
    const auto truncated = document.find("TC");
    return status != document.end() && is_integer(*status, 0) && truncated != document.end() &&
           truncated->is_boolean() && !truncated->get<bool>();
}

// The record's type when it is an address record, else 0 (the record is skipped).
std::int64_t address_type(const Json& record) {
    if (!record.is_object()) {
        return 0;
    }
    const auto type = record.find("type");
    if (type == record.end()) {
        return 0;
    }
    if (is_integer(*type, kAddressV4)) {
        return kAddressV4;
    }
    return is_integer(*type, kAddressV6) ? kAddressV6 : 0;
}

}  // namespace

core::Result<std::vector<net::SocketAddress>> parse_dns_answer(std::string_view body,
                                                               std::uint16_t port,
                                                               AddressScreen screen) {
    const Json document = Json::parse(body, nullptr, false);
    if (document.is_discarded() || !answered(document)) {
        return fetch_failed(FetchFailure::dns_failed);
    }
    std::vector<net::SocketAddress> addresses;
    const auto answer = document.find("Answer");
    if (answer == document.end()) {
        return addresses;
    }
    if (!answer->is_array()) {
        return fetch_failed(FetchFailure::dns_invalid);
    }
    if (answer->size() > kMaxAnswerRecords) {
        return fetch_failed(FetchFailure::dns_too_many);
    }
    for (const Json& record : *answer) {
        const std::int64_t type = address_type(record);
        if (type == 0) {
            continue;
        }
        const auto data = record.find("data");
        if (data == record.end() || !data->is_string()) {
            return fetch_failed(FetchFailure::dns_invalid);
        }
        const auto address = net::IpAddress::parse(data->get_ref<const std::string&>());
        if (!address) {
            return fetch_failed(FetchFailure::dns_invalid);
        }
        if (!screen(*address) || address->is_v4() != (type == kAddressV4)) {
            return fetch_failed(FetchFailure::only_public);
        }
        addresses.push_back(net::SocketAddress{*address, port});
    }
    return addresses;
}

}  // namespace ferncrest::titles
