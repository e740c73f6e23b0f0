// Fakes of the platform services bundle: a clock a test sets by hand, deterministic UUIDs, and a
// bundle of both with a file system, walker and document markers of the test's choosing (the
// real ones unless told; tests/support has scripted ones).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/services.h"

namespace ferncrest::testing {

// Stands still until moved: now_ms and the monotonic clock move together.
class FakeClock final : public platform::Clock {
  public:
    static constexpr double kStart = 1.7e12;  // 2023-11-14

    double now_ms() const override { return kStart + static_cast<double>(elapsed_ms_.load()); }
    std::chrono::steady_clock::time_point monotonic_now() const override {
        return std::chrono::steady_clock::time_point(std::chrono::milliseconds(elapsed_ms_.load()));
    }
    void advance(std::chrono::milliseconds by) { elapsed_ms_ += by.count(); }

  private:
    std::atomic<int64_t> elapsed_ms_{0};
};

// Version-4 UUID texts numbered from 1: 00000000-0000-4000-8000-000000000001, …
class SequentialIds final : public platform::IdSource {
  public:
    std::string new_uuid() override {
        char text[37];
        std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012llx",
                      static_cast<unsigned long long>(++issued_));
        return text;
    }
    uint64_t issued() const { return issued_.load(); }

  private:
    std::atomic<uint64_t> issued_{0};
};

// A bundle of a FakeClock, SequentialIds and the given services, which must outlive it.
class FakeServices {
  public:
    explicit FakeServices(
        const platform::FileSystem& files = platform::system_file_system(),
        const platform::DirectoryWalker& walker = platform::system_directory_walker(),
        const platform::DocumentMarkers& markers = platform::system_document_markers())
        : services_{files, clock, ids, walker, markers} {}
    FakeServices(const FakeServices&) = delete;
    FakeServices& operator=(const FakeServices&) = delete;

    const platform::Services& services() const { return services_; }

    FakeClock clock;
    SequentialIds ids;

  private:
    platform::Services services_;
};

}  // namespace ferncrest::testing
