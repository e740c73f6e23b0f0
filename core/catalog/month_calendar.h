// The day counts of a timeline month. A month is counted in one pass over its activities and
// kept in the Store's cache; after a change that can only have shown or hidden the activities of
// a few resources (a favourite, a workspace link, an open, a scanned file, a file's grant), the
// cached month is brought up to date by counting again only those activities and the ones about
// no resource.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/catalog/calendar_cache.h"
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
Result<std::vector<CalendarDay>> month_calendar(Store& store, Connection& connection,
                                                const TimelineRequest& request,
                                                const CatalogState& state,
                                                std::string_view selection,
                                                std::string_view effective_time);

// Notes a committed change that raised the counters to `after` (as read inside its transaction)
// and that reached only `resources` (their rows, locations, links, grants, activities and their
// scopes), activities about no resource, and nothing else the calendar reads (a status, a scan's
// counters, a document's anchor); `released` holds the identities that files among `resources`
// held before the change and no longer do. A month brought up to date counts again the
// activities of `resources`, those of the resources with an activity of the month about an
// earlier file that one of them holds now or that is one of `released`, and those about no
// resource. Called after the commit, while the writer still holds the store lock.
void note_local_change(Store& store, const CatalogState& after, std::vector<std::string> resources,
                       std::vector<std::string> released = {});

// Commits `transaction` of `connection`, a change that reached only `resources` as
// note_local_change describes, and notes it.
Status commit_local_change(Store& store, Connection& connection, Transaction& transaction,
                           std::vector<std::string> resources,
                           std::vector<std::string> released = {});

// Commits `transaction` of `connection`, a change of nothing the calendar reads (statuses, a
// scan's state); when `changed`, with a new revision noted as reaching no resource.
Status commit_status_change(Store& store, Connection& connection, Transaction& transaction,
                            bool changed);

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
// that kept its activities, when every revision since is a noted local change (whatever the
// permission versions); otherwise none.
std::optional<CalendarUpdate> take_calendar_update(CalendarCacheState& state,
                                                   const CalendarKey& key);

// The calendar's days: each day with at least one activity, at its first boundary.
std::vector<CalendarDay> calendar_days(const std::vector<double>& boundaries,
                                       const MonthCounts& counts);

}  // namespace ferncrest::core
