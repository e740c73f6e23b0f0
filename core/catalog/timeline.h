// The timeline: visible activities newest first, 100 to a page with keyset cursors, and the day
// counts of one calendar month (month_calendar).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/records/timeline.h"
#include "core/store/database.h"
#include "core/store/errors.h"
#include "core/store/store.h"

namespace ferncrest::core {

inline constexpr uint32_t kTimelineCursorVersion = 1;
inline constexpr uint32_t kTimelinePageSize = 100;

// invalid_input unless the filter, basis, date range and day boundaries are usable.
Status validate_timeline_request(const TimelineRequest& request);

// The activity kinds a filter shows; "all" is the three file activities.
std::string_view timeline_filter_sql(std::string_view filter);
// The expression that places an activity under a basis.
std::string_view effective_time_sql(std::string_view basis);

TimelineCriteria timeline_criteria_of(const TimelineRequest& request);
// All eight fields equal; numbers as numbers, absent equals only absent.
bool same_timeline_criteria(const TimelineCriteria& left, const TimelineCriteria& right);

struct TimelineEvents {
    std::vector<TimelineEvent> events;
    bool has_more = false;
};

// One page of events under the condition `where` (which references ?1, the workspace id),
// placed by `effective_time`.
Result<TimelineEvents> query_timeline_events(Connection& connection, const TimelineRequest& request,
                                             std::string_view where,
                                             std::string_view effective_time);

// The cursor of the next page when `page` has more, else none; invalid_input when the next
// offset would not fit 32 bits.
Result<std::optional<TimelineCursor>> next_timeline_cursor(const TimelineRequest& request,
                                                           const TimelinePage& page);

// One page of the timeline with the month's calendar, from one read transaction.
Result<TimelinePage> timeline_page(Store& store, const TimelineRequest& request);

}  // namespace ferncrest::core
