// The timeline's month-calendar cache, kept in the Store behind its own mutex.
#pragma once

#include <cstdint>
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

struct CalendarEntry {
    CalendarKey key;
    std::vector<CalendarDay> calendar;
};

// Least recently used first, at most kCalendarCacheCapacity entries.
using CalendarEntries = std::list<CalendarEntry>;
inline constexpr size_t kCalendarCacheCapacity = 4;

// The entries behind their own mutex. Taken only inside a shared hold of the store lock, never
// while the database is queried.
using CalendarCache = base::OwnedMutex<CalendarEntries>;

}  // namespace ferncrest::core
