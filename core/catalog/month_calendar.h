// The day counts of a timeline month. A month is counted in one pass over its activities and
// kept in the Store's month cache; after a change that can only have shown or hidden the activities
// of a few resources (a favourite, a workspace link, an open, a scanned file, a file's grant), the
// cached month is brought up to date by counting again only those activities and the ones about
// no resource.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/catalog/calendar_cache.h"
#include "core/library/holds.h"
#include "core/records/catalog.h"
#include "core/records/timeline.h"
#include "core/store/database.h"
#include "core/store/errors.h"
#include "core/store/store.h"

namespace ferncrest::core {

// The month's calendar for `request`, from the cache, brought up to date, or counted, inside the
// caller's read transaction: the activities of `selection` (the timeline's filter and workspace
// over a row of kActivityRowsSource; it references ?1, the workspace id) that are shown.
// `effective_time` places a row.
Result<std::vector<CalendarDay>> month_calendar(
    Store& store, const StoreHold& hold, Connection& connection, const TimelineRequest& request,
    const CatalogState& state, std::string_view selection, std::string_view effective_time);

// ---- Cache policy, over the state reached through its guard ---------------------------------

// The key of `request`'s month at the counters `state`.
CalendarKey calendar_key_of(const TimelineRequest& request, const CatalogState& state);

// The days of an entry equal to `key` (made the most recently used), or none.
std::optional<std::vector<CalendarDay>> calendar_cache_get(CalendarEntries& entries,
                                                           const CalendarKey& key);
// Adds or replaces the entry of `key`; when `counts` keeps its activities, no other entry does.
void calendar_cache_put(CalendarEntries& entries, CalendarKey key, MonthCounts counts);

// A cached month that local changes can bring to `key`: its counts (taken out of the cache), and
// the resources and the released identities of those changes, each sorted and unique.
struct CalendarUpdate {
    MonthCounts counts;
    std::vector<std::string> resources;
    std::vector<std::string> released;
};
// The update from an entry of the same month, filter, basis and workspace at an older revision
// that kept its activities, when every revision since is one of the local `changes` (whatever
// the permission versions); otherwise none.
std::optional<CalendarUpdate> take_calendar_update(CalendarCacheState& state,
                                                   const std::deque<LocalChange>& changes,
                                                   const CalendarKey& key);

// The calendar's days: each day with at least one activity, at its first boundary.
std::vector<CalendarDay> calendar_days(const std::vector<double>& boundaries,
                                       const MonthCounts& counts);

}  // namespace ferncrest::core
