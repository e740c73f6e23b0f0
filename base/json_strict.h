// JSON parsing that refuses an object with a repeated key.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace ferncrest::base {

// The parsed document, or nullopt when `text` is not one JSON value (white space around it is
// allowed) or when any object in it repeats a key.
std::optional<nlohmann::json> parse_json_strict(std::string_view text);

}  // namespace ferncrest::base
