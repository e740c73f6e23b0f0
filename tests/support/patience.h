// How long a test waits for something that must happen before it gives up. A wait always ends
// as soon as its condition holds; the bound only keeps a broken test from hanging, so it is long
// enough for a machine loaded many times over (a shared CI runner), and a working test never
// reaches it.
#pragma once

#include <chrono>
#include <thread>

namespace ferncrest::testing {

inline constexpr std::chrono::seconds kPatience{120};

// Polls `done` until it holds (true) or `patience` passed (false).
template <class Done>
bool eventually(Done&& done, std::chrono::milliseconds patience = kPatience) {
    const auto until = std::chrono::steady_clock::now() + patience;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until) {
            return done();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace ferncrest::testing
