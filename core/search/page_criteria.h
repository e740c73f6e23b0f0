// The criteria of a paged search and its keyset cursor: validating and normalising a request,
// the path filter's normal form, and the rules under which a cursor from an earlier page is
// still honoured.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "core/records/catalog.h"
#include "core/records/search.h"
#include "core/store/errors.h"

namespace ferncrest::core {

inline constexpr uint32_t kSearchPageSize = 100;
inline constexpr uint32_t kSearchCursorVersion = 4;
// Longest name of a cursor position, in UTF-8 bytes.
inline constexpr size_t kMaxPositionNameBytes = 32768;
// Longest normalised path filter, in UTF-8 bytes.
inline constexpr size_t kMaxPathPrefixBytes = 8192;
// Largest magnitude of an accepted time (dates and a cursor's modification time), in ms.
inline constexpr double kMaxSearchTime = 8.64e15;
// Largest offset from which a next cursor can be made (its next_offset must fit 32 bits).
inline constexpr uint32_t kMaxCursorOffset = 4294967195u;

// The keyset position a page starts after: none on a first page, else the position of the sort.
using SearchPosition =
    std::variant<std::monostate, SearchNamePosition, SearchRankPosition, SearchModifiedPosition>;

// The validated criteria of a request: the query trimmed and in NFC (1 to 256 characters, no
// U+0000), a known kind and sort, a valid date range, the path filter normalised (absent when
// empty). Fails with invalid_input.
Result<SearchCriteria> validate_search_page_request(const SearchPageRequest& request);

// A drive path ("c:\..." or "c:/...") gets every "/" turned into "\" and the extended-length
// prefix "\\?\" in front (the drive letter keeps its case); any other text stays as it is. The
// result is in NFC; nothing is trimmed.
std::string normalize_path_prefix(std::string_view raw);

// All seven fields equal: absent only equals absent, texts byte for byte, times as numbers.
bool same_search_criteria(const SearchCriteria& a, const SearchCriteria& b);

// The position to start after: none for a first page (offset 0, no cursor); for a cursor, its
// one position when the cursor belongs to this library state, these criteria and this offset.
// Anything else fails with stale_cursor.
Result<SearchPosition> accept_search_cursor(const SearchPageRequest& request,
                                            const SearchCriteria& criteria,
                                            const CatalogState& state);

AppError stale_cursor_error();

}  // namespace ferncrest::core
