// The timeline's month-calendar cache, kept in the Store behind its own mutex, and the changes
// that may be applied to a cached month without counting it again.
#pragma once

#include <cstdint>
#include <deque>
#include <list>
#include <optional>
#include <string>
#include <vector>

#include "base/owned_lock.h"
#include "core/records/timeline.h"

namespace ferncrest::core {

// What a month's day counts depend on. The counters make every change of the library a miss.
struct CalendarKey {
    uint32_t permission_version = 0;
    uint32_t revision = 0;
    std::vector<double> day_boundaries;
    std::string filter;
    std::string basis;
    std::optional<std::string> workspace_id;
    bool operator==(const CalendarKey&) const = default;
};

// One activity a month's counts hold: its resource (none for an activity about no resource) and
// the index of its day.
struct CountedActivity {
    std::optional<std::string> resource_id;
    uint32_t day = 0;
};

// An activity of a month about an earlier file of its resource (its origin names an identity the
// resource does not hold): whether it is shown follows the file that holds `identity` now.
struct EarlierFileActivity {
    std::string identity;
    std::string resource_id;
};

// The activities behind a month's counts: those counted, and those about an earlier file, counted
// or not.
struct MonthActivities {
    std::vector<CountedActivity> counted;
    std::vector<EarlierFileActivity> earlier;
};

// The counts of a month: one per day of its boundaries, and the activities behind them when they
// are kept (they let a resource-local change be applied without counting the whole month).
struct MonthCounts {
    std::vector<int64_t> days;
    std::optional<MonthActivities> activities;
};

struct CalendarEntry {
    CalendarKey key;
    MonthCounts counts;
};

// A committed change that raised the revision to `revision` and can have changed which
// activities are shown only among those of `resources` (sorted, unique), those about an earlier
// file that one of them holds now or that held one of `released` (identities files gave up), and
// those about no resource.
struct LocalChange {
    uint32_t revision = 0;
    std::vector<std::string> resources;
    std::vector<std::string> released;
};

// Least recently used first, at most kCalendarCacheCapacity entries; only the most recently
// counted entry keeps its activities.
using CalendarEntries = std::list<CalendarEntry>;
inline constexpr size_t kCalendarCacheCapacity = 4;
// The newest resource-local changes, oldest first.
inline constexpr size_t kLocalChangeCapacity = 64;

struct CalendarCacheState {
    CalendarEntries entries;
    std::deque<LocalChange> changes;
};

// The state behind its own mutex. Taken only while the store lock is held (shared by readers,
// exclusive by the writers that note a change), never while the database is queried.
using CalendarCache = base::OwnedMutex<CalendarCacheState>;

}  // namespace ferncrest::core
