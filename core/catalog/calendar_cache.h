// The timeline's month-calendar cache, kept for the Store's life behind its own mutex. The changes
// that may be applied to a cached month without counting it again are the Store's change
// journal.
#pragma once

#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <vector>

#include "base/owned_lock.h"
#include "core/records/timeline.h"
#include "core/store/store.h"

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

// Least recently used first, at most kCalendarCacheCapacity entries; only the most recently
// counted entry keeps its activities.
using CalendarEntries = std::list<CalendarEntry>;
inline constexpr size_t kCalendarCacheCapacity = 4;

struct CalendarCacheState {
    CalendarEntries entries;
};

// The state behind its own mutex. Taken only while the store lock is held shared, never while
// the database is queried, and never while the change journal is locked.
using CalendarCache = base::OwnedMutex<CalendarCacheState>;

// The Store's month cache.
inline CalendarCache& calendar_cache(Store& store) {
    return store.attachments.get<CalendarCache>();
}

}  // namespace ferncrest::core
