// The answer of `fetch_web_metadata`: the page's title and the address finally fetched.
#pragma once

#include <optional>
#include <string>

#include "core/json_records.h"

namespace ferncrest::app::records {

struct WebMetadata {
    std::optional<std::string> title;  // null when the page has none
    std::string final_url;             // after redirects
    bool operator==(const WebMetadata&) const = default;
};

void write_web_metadata(core::json::Writer& w, const WebMetadata& metadata);
std::string serialize_web_metadata(const WebMetadata& metadata);

}  // namespace ferncrest::app::records
