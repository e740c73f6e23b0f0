// Times as milliseconds since the Unix epoch (doubles), 0 for instants before 1970.
#pragma once

#include <cstdint>

namespace ferncrest::base {

// Whole seconds × 1000 plus the partial second's nanoseconds / 1,000,000 (integer division),
// as a double; negative instants give 0.
double ms_from_unix(int64_t seconds, int64_t nanoseconds);

// The system clock in milliseconds since the Unix epoch.
double now_ms();

}  // namespace ferncrest::base
