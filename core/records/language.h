// The enums that the back end reads from the interface: the interface language, the suggested
// start folder of the location dialog, and the search lane; with their JSON forms.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "core/records/field_table.h"

namespace ferncrest::core {

enum class UiLanguage { zh, en };
enum class SuggestedLocation { desktop, downloads, documents };
enum class SearchLane { quick, page };

}  // namespace ferncrest::core

namespace ferncrest::records {

template <>
struct EnumTable<core::UiLanguage> {
    static constexpr std::array<std::string_view, 2> names = {"zh", "en"};
};
template <>
struct EnumTable<core::SuggestedLocation> {
    static constexpr std::array<std::string_view, 3> names = {"desktop", "downloads", "documents"};
};
template <>
struct EnumTable<core::SearchLane> {
    static constexpr std::array<std::string_view, 2> names = {"quick", "page"};
};

// "zh" or "en", or an object whose single key is one of them with the value null.
ReadResult<core::UiLanguage> read_ui_language(const Json& value);
// The argument `suggestion` of `pick_root`: null is none; else "desktop", "downloads" or
// "documents" by the enum rules.
ReadResult<std::optional<core::SuggestedLocation>> read_suggested_location(const Json& value);
// The argument `lane` of `cancel_search`: "quick" or "page".
ReadResult<core::SearchLane> read_search_lane(const Json& value);

}  // namespace ferncrest::records
