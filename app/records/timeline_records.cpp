/*
 * Converts the timeline records to and from JSON. Reading is driven by the layout tables, which
 * pair each key with a member, and read_as does the rest. Writing is spelled out by hand: the page
 * writer calls the event, day and cursor writers, and the cursor writer calls those for criteria
 * and position. Keys thus stand in both a table and a writer, and a renamed or added field has to
 * change in both for a written record to be read back.
 */
#include "app/records/timeline_records.h"

#include "app/records/catalog_records.h"

namespace ferncrest::app::records {

using core::TimelineCriteria;
using core::TimelineCursor;
using core::TimelinePosition;
using core::TimelineRequest;
using core::json::Writer;

// The order of the entries matters because a record may also arrive as an array, whose elements
// have no keys and are matched by position. The count in the type is repeated in the header's
// declaration, so a new field changes both.
constinit const RecordLayout<TimelineCriteria, 8> RecordSpec<TimelineCriteria>::layout = {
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

constinit const RecordLayout<TimelinePosition, 2> RecordSpec<TimelinePosition>::layout = {
    "struct TimelinePosition",
    {{
        field<&TimelinePosition::at>("at"),
        field<&TimelinePosition::id>("id"),
    }},
};

// The criteria and before entries are records themselves, read through their own layouts above.
// write_timeline_cursor does not name session, permission_version or revision; it calls
// write_state_fields at their place in the order.
constinit const RecordLayout<TimelineCursor, 7> RecordSpec<TimelineCursor>::layout = {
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

// The first eight entries repeat those of TimelineCriteria in the same order, but flat in the
// request, where a cursor nests them under criteria. The closing 9 is the smallest number of
// elements: an array of nine omits cursor, which therefore has to stay last.
constinit const RecordLayout<TimelineRequest, 10> RecordSpec<TimelineRequest>::layout = {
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

ReadResult<TimelineRequest> read_timeline_request(const Json& value) {
    return read_as<TimelineRequest>(value);
}

// The optional is part of the type being read, so null is a successful read that holds no cursor,
// distinct from a failed read.
ReadResult<std::optional<TimelineCursor>> read_timeline_cursor(const Json& value) {
    return read_as<std::optional<TimelineCursor>>(value);
}

void write_timeline_criteria(Writer& w, const TimelineCriteria& criteria) {
    w.begin_object();
    w.key("from");
    w.optional_real(criteria.from);
    w.key("to");
    w.optional_real(criteria.to);
    w.key("month_from");
    w.real(criteria.month_from);
    w.key("month_to");
    w.real(criteria.month_to);
    w.key("day_boundaries");
    w.real_list(criteria.day_boundaries);
    w.key("filter");
    w.text(criteria.filter);
    w.key("basis");
    w.text(criteria.basis);
    w.key("workspace_id");
    w.optional_text(criteria.workspace_id);
    w.end_object();
}

void write_timeline_position(Writer& w, const TimelinePosition& position) {
    w.begin_object();
    w.key("at");
    w.real(position.at);
    w.key("id");
    w.text(position.id);
    w.end_object();
}

void write_timeline_cursor(Writer& w, const TimelineCursor& cursor) {
    w.begin_object();
    w.key("version");
    w.count(cursor.version);
    // Called while the object is open, so the state fields land beside version and not in an
    // object of their own.
    write_state_fields(w, cursor);
    w.key("next_offset");
    w.count(cursor.next_offset);
    w.key("criteria");
    write_timeline_criteria(w, cursor.criteria);
    w.key("before");
    write_timeline_position(w, cursor.before);
    w.end_object();
}

void write_timeline_event(Writer& w, const core::TimelineEvent& event) {
    w.begin_object();
    w.key("activity");
    write_activity_record(w, event.activity);
    w.key("resource");
    // The key is already written, so a missing resource still needs a value after it. next_cursor
    // in write_timeline_page differs: its test comes before the key, so both are left out.
    if (event.resource) {
        write_resource_item(w, *event.resource);
    } else {
        w.null();
    }
    w.key("effective_at");
    w.real(event.effective_at);
    w.end_object();
}

void write_calendar_day(Writer& w, const core::CalendarDay& day) {
    w.begin_object();
    w.key("at");
    w.real(day.at);
    w.key("count");
    w.count(day.count);
    w.end_object();
}

void write_timeline_page(Writer& w, const core::TimelinePage& page) {
    w.begin_object();
    write_state_fields(w, page);
    w.key("events");
    w.list(page.events, write_timeline_event);
    w.key("calendar");
    w.list(page.calendar, write_calendar_day);
    w.key("has_more");
    w.boolean(page.has_more);
    if (page.next_cursor) {
        w.key("next_cursor");
        write_timeline_cursor(w, *page.next_cursor);
    }
    w.end_object();
}

std::string serialize_timeline_page(const core::TimelinePage& page) {
    std::string out;
    Writer w(out);
    // The writer fills the local string it was given, so the string has to be declared first and
    // outlive it.
    write_timeline_page(w, page);
    return out;
}

std::string serialize_timeline_cursor(const TimelineCursor& cursor) {
    std::string out;
    Writer w(out);
    write_timeline_cursor(w, cursor);
    return out;
}

}  // namespace ferncrest::app::records
