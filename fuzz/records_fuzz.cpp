// Feeds arbitrary bytes through the JSON parser and every record reader, and every record that
// reads through its writer. No input may crash, hang or grow memory without bound; a writer's
// output must always be valid JSON that writes the same when read back, and a mutation's payload
// must read back to the same payload.
#include <cmath>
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
#include "core/records/imports.h"
#include "core/records/language.h"
#include "core/records/mutation.h"
#include "core/records/notes.h"
#include "core/records/resume.h"
#include "core/records/search.h"
#include "core/records/timeline.h"
#include "core/records/tracking.h"
#include "core/records/web_page.h"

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

// A number too large for a double reads as infinity, which is written as null.
bool holds_infinity(const Json& value) {
    if (value.is_number_float()) {
        return std::isinf(value.get<double>());
    }
    if (value.is_object() || value.is_array()) {
        for (const Json& inner : value) {
            if (holds_infinity(inner)) {
                return true;
            }
        }
    }
    return false;
}

// Every record is read and written by one table: what reads is written as valid JSON, and, with
// finite numbers, reads back as the same record.
template <class T>
void round_trip(const Json& value, bool finite) {
    const auto record = records::read_as<T>(value);
    if (!record) {
        return;
    }
    const std::string written = records::write_json(*record);
    require_json(written);
    if (finite) {
        const auto again = records::read_as<T>(Json::parse(written));
        require(again && *again == *record);
    }
}

void read_everything(const Json& value) {
    namespace core = ferncrest::core;
    const bool finite = !holds_infinity(value);
    round_trip<core::SearchRequest>(value, finite);
    round_trip<core::SearchPageRequest>(value, finite);
    round_trip<core::SearchCursor>(value, finite);
    round_trip<core::SearchAnswer>(value, finite);
    round_trip<core::TimelineRequest>(value, finite);
    round_trip<core::TimelinePage>(value, finite);
    round_trip<core::NoteWrite>(value, finite);
    round_trip<core::NoteList>(value, finite);
    round_trip<core::MutationRequest>(value, finite);
    round_trip<core::MutationResponse>(value, finite);
    round_trip<core::ResourceQuery>(value, finite);
    round_trip<core::CatalogOverview>(value, finite);
    round_trip<core::CatalogState>(value, finite);
    round_trip<core::UpdateResume>(value, finite);
    round_trip<core::ImportResult>(value, finite);
    round_trip<core::DocumentTrackingStatus>(value, finite);
    round_trip<core::WebMetadata>(value, finite);
    if (auto r = records::read_mutation(value)) {
        check_mutation(*r);
    }
    if (auto r = records::read_mutation_request(value)) {
        check_mutation(r->mutation);
    }
    (void)records::read_timeline_cursor(value);
    (void)records::read_ui_language(value);
    (void)records::read_suggested_location(value);
    (void)records::read_search_lane(value);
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
