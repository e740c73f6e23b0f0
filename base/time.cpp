/*
 * Turns seconds and nanoseconds into whole Unix milliseconds held in a double, and sends the
 * system clock through the same conversion.
 */
#include "base/time.h"

#include <chrono>

namespace ferncrest::base {

double ms_from_unix(int64_t seconds, int64_t nanoseconds) {
    if (seconds < 0 || (seconds == 0 && nanoseconds < 0)) {
        return 0.0;
    }
    const int64_t whole_ms = nanoseconds / 1'000'000;  // fractions of a millisecond are dropped
    return static_cast<double>(seconds * 1000 + whole_ms);
}

double now_ms() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    if (ns < 0) {
        return 0.0;
    }
    // 1,500,000,000 ns splits into 1 s and 500,000,000 ns, which gives 1500.0.
    return ms_from_unix(ns / 1'000'000'000, ns % 1'000'000'000);
}

}  // namespace ferncrest::base
