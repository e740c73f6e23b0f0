// The enums that the back end reads from the interface: the interface language, the suggested
// start folder of the location dialog, and the search lane.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "app/records/json_read.h"

namespace ferncrest::app::records {

enum class UiLanguage { zh, en };
enum class SuggestedLocation { desktop, downloads, documents };
enum class SearchLane { quick, page };

inline constexpr std::array<std::string_view, 2> kUiLanguageNames = {"zh", "en"};
inline constexpr std::array<std::string_view, 3> kSuggestedLocationNames = {"desktop", "downloads",
                                                                            "documents"};
inline constexpr std::array<std::string_view, 2> kSearchLaneNames = {"quick", "page"};

inline std::string_view ui_language_name(UiLanguage language) {
    return kUiLanguageNames[static_cast<size_t>(language)];
}

template <>
struct ValueReader<UiLanguage> {
    static ReadStatus read(const Json& value, UiLanguage& out);
};

// "zh" or "en", or an object whose single key is one of them with the value null.
ReadResult<UiLanguage> read_ui_language(const Json& value);
// The argument `suggestion` of `pick_root`: null is none; else "desktop", "downloads" or
// "documents" by the enum rules.
ReadResult<std::optional<SuggestedLocation>> read_suggested_location(const Json& value);
// The argument `lane` of `cancel_search`: "quick" or "page".
ReadResult<SearchLane> read_search_lane(const Json& value);

}  // namespace ferncrest::app::records
