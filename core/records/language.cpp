/*
 * Turns parsed JSON values into enums by way of read_as, which takes the accepted names from the
 * EnumTable of the type asked for.
 */
#include "core/records/language.h"

#include "core/records/codec.h"

namespace ferncrest::records {

ReadResult<core::UiLanguage> read_ui_language(const Json& value) {
    return read_as<core::UiLanguage>(value);
}

ReadResult<std::optional<core::SuggestedLocation>> read_suggested_location(const Json& value) {
    return read_as<std::optional<core::SuggestedLocation>>(value);
}

ReadResult<core::SearchLane> read_search_lane(const Json& value) {
    return read_as<core::SearchLane>(value);
}

}  // namespace ferncrest::records
