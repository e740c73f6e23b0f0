// The timeline records: the request with its cursor and criteria, and the page with its events
// and calendar days; with their JSON forms.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/records/catalog.h"
#include "core/records/field_table.h"

namespace ferncrest::core {

// Holds the same eight fields, in the same order, as the start of TimelineRequest. A field added
// to one usually belongs in the other, and in both tables.
struct TimelineCriteria {
    std::optional<double> from;
    std::optional<double> to;
    double month_from = 0;
    double month_to = 0;
    // Equality compares the length and then the elements in order, so the same boundaries in
    // another order count as different criteria.
    std::vector<double> day_boundaries;
    std::string filter;
    std::string basis;
    std::optional<std::string> workspace_id;
    // An absent from or to equals only an absent one, not 0. A NaN in a time makes the criteria
    // unequal even to themselves.
    bool operator==(const TimelineCriteria&) const = default;
};

struct TimelinePosition {
    double at = 0;
    std::string id;
    bool operator==(const TimelinePosition&) const = default;
};

// Carries the full criteria beside the session and version numbers, so a cursor can be compared
// with a later request without any stored state.
struct TimelineCursor {
    uint32_t version = 0;
    std::string session;
    uint32_t permission_version = 0;
    uint32_t revision = 0;
    uint32_t next_offset = 0;
    TimelineCriteria criteria;
    // Not optional: a cursor has a position by its type, and a start without one is expressed by
    // having no cursor.
    TimelinePosition before;
    bool operator==(const TimelineCursor&) const = default;
};

struct TimelineRequest {
    std::optional<double> from;
    std::optional<double> to;
    double month_from = 0;
    double month_to = 0;
    std::vector<double> day_boundaries;
    std::string filter;
    std::string basis;
    std::optional<std::string> workspace_id;
    uint32_t offset = 0;
    // None when the request continues no earlier page. The cursor holds its own copy of the
    // criteria, apart from the fields above.
    std::optional<TimelineCursor> cursor;
    bool operator==(const TimelineRequest&) const = default;
};

struct TimelineEvent {
    ActivityRecord activity;
    // None when the event has no resource to show; the activity is present either way.
    std::optional<ResourceItem> resource;
    double effective_at = 0;
    bool operator==(const TimelineEvent&) const = default;
};

struct CalendarDay {
    double at = 0;
    uint32_t count = 0;
    bool operator==(const CalendarDay&) const = default;
};

struct TimelinePage {
    std::string session;
    uint32_t permission_version = 0;
    uint32_t revision = 0;
    std::vector<TimelineEvent> events;
    std::vector<CalendarDay> calendar;
    // Nothing in the type ties this flag to next_cursor, so the code that fills a page must keep
    // the two in agreement.
    bool has_more = false;
    std::optional<TimelineCursor> next_cursor;  // left out of the JSON when none
    bool operator==(const TimelinePage&) const = default;
};

}  // namespace ferncrest::core

namespace ferncrest::records {

// The specialisations must be visible before any code reads or writes these records, since a
// specialisation declared after its first implicit use is ill-formed. The field counts here must
// equal those of the definitions.
template <>
struct RecordTable<core::TimelineCriteria> {
    static const FieldTable<core::TimelineCriteria, 8> table;
};
template <>
struct RecordTable<core::TimelinePosition> {
    static const FieldTable<core::TimelinePosition, 2> table;
};
template <>
struct RecordTable<core::TimelineCursor> {
    static const FieldTable<core::TimelineCursor, 7> table;
};
template <>
struct RecordTable<core::TimelineRequest> {
    static const FieldTable<core::TimelineRequest, 10> table;  // 9 or 10 elements
};
template <>
struct RecordTable<core::TimelineEvent> {
    static const FieldTable<core::TimelineEvent, 3> table;
};
template <>
struct RecordTable<core::CalendarDay> {
    static const FieldTable<core::CalendarDay, 2> table;
};
template <>
struct RecordTable<core::TimelinePage> {
    static const FieldTable<core::TimelinePage, 7> table;
};

// The argument `request` of `timeline`.
ReadResult<core::TimelineRequest> read_timeline_request(const Json& value);
// A `cursor` field: null is none; an object or an array is a cursor.
ReadResult<std::optional<core::TimelineCursor>> read_timeline_cursor(const Json& value);

// The answer of `timeline`.
std::string serialize_timeline_page(const core::TimelinePage& page);
std::string serialize_timeline_cursor(const core::TimelineCursor& cursor);

}  // namespace ferncrest::records
