/*
 * Writes a fetched page's title and final address as one JSON object, keeping both keys even
 * without a title, which then becomes null.
 */
#include "app/records/web_records.h"

namespace ferncrest::app::records {

void write_web_metadata(core::json::Writer& w, const WebMetadata& metadata) {
    w.begin_object();
    w.key("title");
    w.optional_text(metadata.title);
    w.key("final_url");
    w.text(metadata.final_url);
    w.end_object();
}

std::string serialize_web_metadata(const WebMetadata& metadata) {
    std::string out;
    core::json::Writer w(out);
    write_web_metadata(w, metadata);
    return out;
}

}  // namespace ferncrest::app::records
