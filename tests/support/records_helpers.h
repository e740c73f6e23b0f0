// Helpers of the records' tests: JSON text parsed for a reader, and a read's failure text.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/records/arguments.h"
#include "core/records/codec.h"

namespace ferncrest::testing {

inline records::Json parse(std::string_view text) {
    return records::Json::parse(text);
}

// "<read>" when the read succeeded, else the failure's message.
template <class T>
std::string failure_of(const records::ReadResult<T>& result) {
    return result ? std::string("<read>") : result.error().message;
}

template <class T>
std::string failure_of(const records::ArgumentResult<T>& result) {
    return result ? std::string("<read>") : result.error();
}

}  // namespace ferncrest::testing
