// Feeds arbitrary bytes through the JSON parser and every record reader, and every record that
// reads through its writer. No input may crash, hang or grow memory without bound; a writer's
// output must always be valid JSON, and a mutation's payload must read back to the same payload.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/json_write.h"
#include "core/records/app_error.h"
#include "core/records/arguments.h"
#include "core/records/catalog.h"
#include "core/records/codec.h"
#include "core/records/language.h"
#include "core/records/mutation.h"
#include "core/records/notes.h"
#include "core/records/resume.h"
#include "core/records/search.h"
#include "core/records/timeline.h"

namespace records = ferncrest::records;
using records::Json;

namespace {

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void require_json(const std::string& text) {
    require(Json::accept(text));
}

void check_mutation(const ferncrest::core::Mutation& mutation) {
    const std::string payload = records::serialize_mutation(mutation);
    require_json(payload);
    const auto again = records::read_mutation(Json::parse(payload));
    require(again.has_value());
    require(records::serialize_mutation(*again) == payload);
}

void read_everything(const Json& value) {
    if (auto r = records::read_search_request(value)) {
        (void)r->query.size();
    }
    if (auto r = records::read_search_page_request(value); r && r->cursor) {
        require_json(records::serialize_search_cursor(*r->cursor));
    }
    if (auto r = records::read_search_cursor(value)) {
        require_json(records::serialize_search_cursor(*r));
    }
    (void)records::read_search_criteria(value);
    (void)records::read_search_name_position(value);
    (void)records::read_search_rank_position(value);
    (void)records::read_search_modified_position(value);
    if (auto r = records::read_timeline_request(value); r && r->cursor) {
        require_json(records::serialize_timeline_cursor(*r->cursor));
    }
    if (auto r = records::read_timeline_cursor(value); r && *r) {
        require_json(records::serialize_timeline_cursor(**r));
    }
    (void)records::read_note_write(value);
    if (auto r = records::read_mutation_request(value)) {
        check_mutation(r->mutation);
    }
    if (auto r = records::read_mutation(value)) {
        check_mutation(*r);
    }
    (void)records::read_resource_query(value);
    (void)records::read_ui_language(value);
    (void)records::read_suggested_location(value);
    (void)records::read_search_lane(value);
    if (auto r = records::read_update_resume(value)) {
        require_json(records::serialize_update_resume(*r));
    }
    // The same value as a command's argument object.
    (void)records::read_ui_language_arg(value, "backup");
    (void)records::read_suggestion_arg(value, "pick_root");
    (void)records::read_argument(value, "search_page", "request",
                                 &records::read_search_page_request);
    // Failure texts describe any value.
    (void)records::describe_value(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    if (auto resume = records::read_update_resume_text(text)) {
        require_json(records::serialize_update_resume(*resume));
    }
    if (auto response = records::read_saved_mutation_response(text)) {
        require_json(records::serialize_mutation_response(*response));
    }
    if (auto error = records::read_app_error_json(text)) {
        const auto again = records::read_app_error_json(records::write_app_error_json(*error));
        require(again && *again == *error);
    }

    // Writers on arbitrary bytes: invalid UTF-8 is repaired, the output stays valid JSON.
    std::string written;
    ferncrest::base::json::append_string(written, text);
    require_json(written);

    const Json value = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) {
        return 0;
    }
    read_everything(value);
    if (value.is_object() || value.is_array()) {
        for (const Json& member : value) {
            read_everything(member);
        }
    }
    return 0;
}
