// JSON of the search records: the quick and the paged request, the cursor with its criteria and
// positions, and the answer.
#pragma once

#include <string>

#include "app/records/json_read.h"
#include "core/json_records.h"
#include "core/search_records.h"

namespace ferncrest::app::records {

template <>
struct RecordSpec<core::SearchRequest> {
    static const RecordLayout<core::SearchRequest, 4> layout;
};
template <>
struct RecordSpec<core::SearchCriteria> {
    static const RecordLayout<core::SearchCriteria, 7> layout;
};
template <>
struct RecordSpec<core::SearchNamePosition> {
    static const RecordLayout<core::SearchNamePosition, 2> layout;
};
template <>
struct RecordSpec<core::SearchRankPosition> {
    static const RecordLayout<core::SearchRankPosition, 3> layout;
};
template <>
struct RecordSpec<core::SearchModifiedPosition> {
    static const RecordLayout<core::SearchModifiedPosition, 3> layout;
};
template <>
struct RecordSpec<core::SearchCursor> {
    static const RecordLayout<core::SearchCursor, 9> layout;  // 6 to 9 elements
};
template <>
struct RecordSpec<core::SearchPageRequest> {
    static const RecordLayout<core::SearchPageRequest, 7> layout;  // 3 to 7 elements
};

// The argument `request` of `search`.
ReadResult<core::SearchRequest> read_search_request(const Json& value);
// The argument `request` of `search_page`.
ReadResult<core::SearchPageRequest> read_search_page_request(const Json& value);
ReadResult<core::SearchCursor> read_search_cursor(const Json& value);
ReadResult<core::SearchCriteria> read_search_criteria(const Json& value);
ReadResult<core::SearchNamePosition> read_search_name_position(const Json& value);
ReadResult<core::SearchRankPosition> read_search_rank_position(const Json& value);
ReadResult<core::SearchModifiedPosition> read_search_modified_position(const Json& value);

void write_search_criteria(core::json::Writer& w, const core::SearchCriteria& criteria);
void write_search_name_position(core::json::Writer& w, const core::SearchNamePosition& position);
void write_search_rank_position(core::json::Writer& w, const core::SearchRankPosition& position);
void write_search_modified_position(core::json::Writer& w,
                                    const core::SearchModifiedPosition& position);
// Positions that are none are left out with their keys.
void write_search_cursor(core::json::Writer& w, const core::SearchCursor& cursor);
// `next_cursor` is left out when none.
void write_search_answer(core::json::Writer& w, const core::SearchAnswer& answer);

// The answer of `search` and `search_page`.
std::string serialize_search_answer(const core::SearchAnswer& answer);
std::string serialize_search_cursor(const core::SearchCursor& cursor);

}  // namespace ferncrest::app::records
