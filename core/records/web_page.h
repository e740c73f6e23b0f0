// The answer of `fetch_web_metadata`: the page's title and the address finally fetched, with its
// JSON form.
#pragma once

#include <optional>
#include <string>

#include "core/records/field_table.h"

namespace ferncrest::core {

struct WebMetadata {
    std::optional<std::string> title;  // null when the page has none
    std::string final_url;             // after redirects
    bool operator==(const WebMetadata&) const = default;
};

}  // namespace ferncrest::core

namespace ferncrest::records {

template <>
struct RecordTable<core::WebMetadata> {
    static const FieldTable<core::WebMetadata, 2> table;
};

std::string serialize_web_metadata(const core::WebMetadata& metadata);

}  // namespace ferncrest::records
