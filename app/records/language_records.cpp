/*
 * Turns JSON enum names into enumerators by finding the name's index in the matching list and
 * casting it, so each list must keep the order of its enum.
 */
#include "app/records/language_records.h"

namespace ferncrest::app::records {

ReadStatus ValueReader<UiLanguage>::read(const Json& value, UiLanguage& out) {
    auto index = read_enum_variant(value, kUiLanguageNames);
    if (!index) {
        return failed(std::move(index).error());
    }
    // "en" is index 1, which casts to `UiLanguage::en`; on failure `out` stays as it was.
    out = static_cast<UiLanguage>(*index);
    return {};
}

ReadResult<UiLanguage> read_ui_language(const Json& value) {
    return read_as<UiLanguage>(value);
}

ReadResult<std::optional<SuggestedLocation>> read_suggested_location(const Json& value) {
    if (value.is_null()) {
        // Null is a success that holds an empty optional, not a failure.
        return std::optional<SuggestedLocation>();
    }
    auto index = read_enum_variant(value, kSuggestedLocationNames);
    if (!index) {
        return failed(std::move(index).error());
    }
    return std::optional<SuggestedLocation>(static_cast<SuggestedLocation>(*index));
}

ReadResult<SearchLane> read_search_lane(const Json& value) {
    auto index = read_enum_variant(value, kSearchLaneNames);
    if (!index) {
        return failed(std::move(index).error());
    }
    return static_cast<SearchLane>(*index);
}

}  // namespace ferncrest::app::records
