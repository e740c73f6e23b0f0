/*
 * Ties the timeline records to their JSON form. A table pairs members with keys, and the four
 * functions below hand whole records to the generic codec, which takes its field list from
 * RecordTable. Records nest, so a page is written through the tables of its events, calendar days
 * and next cursor, and a request is read through those of its cursor, criteria and position. The
 * functions add no check of their own on the values, such as the order of from and to.
 */
#include "core/records/timeline.h"

#include "core/records/codec.h"

namespace ferncrest::records {

using core::CalendarDay;
using core::TimelineCriteria;
using core::TimelineCursor;
using core::TimelineEvent;
using core::TimelinePage;
using core::TimelinePosition;
using core::TimelineRequest;

// constinit makes the compiler refuse a table that needs run-time initialisation, so the table is
// ready before any dynamic initialiser runs.
constinit const FieldTable<TimelineCriteria, 8> RecordTable<TimelineCriteria>::table = {
    "struct TimelineCriteria",
    {{
        field<&TimelineCriteria::from>("from"),
        field<&TimelineCriteria::to>("to"),
        field<&TimelineCriteria::month_from>("month_from"),
        field<&TimelineCriteria::month_to>("month_to"),
        field<&TimelineCriteria::day_boundaries>("day_boundaries"),
        field<&TimelineCriteria::filter>("filter"),
        field<&TimelineCriteria::basis>("basis"),
        field<&TimelineCriteria::workspace_id>("workspace_id"),
    }},
};

constinit const FieldTable<TimelinePosition, 2> RecordTable<TimelinePosition>::table = {
    "struct TimelinePosition",
    {{
        field<&TimelinePosition::at>("at"),
        field<&TimelinePosition::id>("id"),
    }},
};

constinit const FieldTable<TimelineCursor, 7> RecordTable<TimelineCursor>::table = {
    "struct TimelineCursor",
    {{
        field<&TimelineCursor::version>("version"),
        field<&TimelineCursor::session>("session"),
        field<&TimelineCursor::permission_version>("permission_version"),
        field<&TimelineCursor::revision>("revision"),
        field<&TimelineCursor::next_offset>("next_offset"),
        field<&TimelineCursor::criteria>("criteria"),
        field<&TimelineCursor::before>("before"),
    }},
};

// The closing 9 is the least number of elements in the array form. The cursor comes last, so it is
// the one a shorter array leaves out; a required field added after it would break that.
constinit const FieldTable<TimelineRequest, 10> RecordTable<TimelineRequest>::table = {
    "struct TimelineRequest",
    {{
        field<&TimelineRequest::from>("from"),
        field<&TimelineRequest::to>("to"),
        field<&TimelineRequest::month_from>("month_from"),
        field<&TimelineRequest::month_to>("month_to"),
        field<&TimelineRequest::day_boundaries>("day_boundaries"),
        field<&TimelineRequest::filter>("filter"),
        field<&TimelineRequest::basis>("basis"),
        field<&TimelineRequest::workspace_id>("workspace_id"),
        field<&TimelineRequest::offset>("offset"),
        field<&TimelineRequest::cursor>("cursor"),
    }},
    9,
};

// The resource has no left_out mark, so an event without one still carries the key, with null.
constinit const FieldTable<TimelineEvent, 3> RecordTable<TimelineEvent>::table = {
    "struct TimelineEvent",
    {{
        field<&TimelineEvent::activity>("activity"),
        field<&TimelineEvent::resource>("resource"),
        field<&TimelineEvent::effective_at>("effective_at"),
    }},
};

constinit const FieldTable<CalendarDay, 2> RecordTable<CalendarDay>::table = {
    "struct CalendarDay",
    {{
        field<&CalendarDay::at>("at"),
        field<&CalendarDay::count>("count"),
    }},
};

// Only next_cursor is left out when absent; a last page has no such key rather than a null.
constinit const FieldTable<TimelinePage, 7> RecordTable<TimelinePage>::table = {
    "struct TimelinePage",
    {{
        field<&TimelinePage::session>("session"),
        field<&TimelinePage::permission_version>("permission_version"),
        field<&TimelinePage::revision>("revision"),
        field<&TimelinePage::events>("events"),
        field<&TimelinePage::calendar>("calendar"),
        field<&TimelinePage::has_more>("has_more"),
        field<&TimelinePage::next_cursor, Absent::left_out>("next_cursor"),
    }},
};

ReadResult<TimelineRequest> read_timeline_request(const Json& value) {
    return read_as<TimelineRequest>(value);
}

// There are three outcomes: a failure, a success holding none, and a success holding a cursor.
// Test the result before the optional inside it.
ReadResult<std::optional<TimelineCursor>> read_timeline_cursor(const Json& value) {
    return read_as<std::optional<TimelineCursor>>(value);
}

std::string serialize_timeline_page(const TimelinePage& page) {
    return write_json(page);
}

std::string serialize_timeline_cursor(const TimelineCursor& cursor) {
    return write_json(cursor);
}

}  // namespace ferncrest::records
