/*
 * Gives the fetched page's metadata its JSON keys and writes it through the codec; a missing title
 * stays in the answer as null.
 */
#include "core/records/web_page.h"

#include "core/records/codec.h"

namespace ferncrest::records {

using core::WebMetadata;

constinit const FieldTable<WebMetadata, 2> RecordTable<WebMetadata>::table = {
    "struct WebMetadata",
    {{
        field<&WebMetadata::title>("title"),
        field<&WebMetadata::final_url>("final_url"),
    }},
};

std::string serialize_web_metadata(const WebMetadata& metadata) {
    return write_json(metadata);
}

}  // namespace ferncrest::records
