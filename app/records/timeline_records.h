// JSON of the timeline records: the request with its cursor, and the page with its events and
// calendar days.
#pragma once

#include <string>

#include "app/records/json_read.h"
#include "core/json_records.h"
#include "core/records.h"

namespace ferncrest::app::records {

template <>
struct RecordSpec<core::TimelineCriteria> {
    static const RecordLayout<core::TimelineCriteria, 8> layout;
};
template <>
struct RecordSpec<core::TimelinePosition> {
    static const RecordLayout<core::TimelinePosition, 2> layout;
};
template <>
struct RecordSpec<core::TimelineCursor> {
    static const RecordLayout<core::TimelineCursor, 7> layout;
};
template <>
struct RecordSpec<core::TimelineRequest> {
    static const RecordLayout<core::TimelineRequest, 10> layout;  // 9 or 10 elements
};

// The argument `request` of `timeline`.
ReadResult<core::TimelineRequest> read_timeline_request(const Json& value);
// A `cursor` field: null is none; an object or an array is a cursor.
ReadResult<std::optional<core::TimelineCursor>> read_timeline_cursor(const Json& value);

void write_timeline_criteria(core::json::Writer& w, const core::TimelineCriteria& criteria);
void write_timeline_position(core::json::Writer& w, const core::TimelinePosition& position);
void write_timeline_cursor(core::json::Writer& w, const core::TimelineCursor& cursor);
// `resource` is written as null when none.
void write_timeline_event(core::json::Writer& w, const core::TimelineEvent& event);
void write_calendar_day(core::json::Writer& w, const core::CalendarDay& day);
// `next_cursor` is left out when none.
void write_timeline_page(core::json::Writer& w, const core::TimelinePage& page);

// The answer of `timeline`.
std::string serialize_timeline_page(const core::TimelinePage& page);
std::string serialize_timeline_cursor(const core::TimelineCursor& cursor);

}  // namespace ferncrest::app::records
