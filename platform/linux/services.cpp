// The running system's services: the Linux file system, walker and document markers, the system
// clocks and libuuid's random UUIDs.
#include "platform/services.h"

#include "base/time.h"
#include "base/uuid.h"

namespace ferncrest::platform {
namespace {

class SystemClock final : public Clock {
  public:
    double now_ms() const override { return base::now_ms(); }
    std::chrono::steady_clock::time_point monotonic_now() const override {
        return std::chrono::steady_clock::now();
    }
};

class RandomIds final : public IdSource {
  public:
    std::string new_uuid() override { return base::new_uuid_v4(); }
};

}  // namespace

const Services& system_services() {
    static const SystemClock clock;
    static RandomIds ids;
    static const Services services{system_file_system(), clock, ids, system_directory_walker(),
                                   system_document_markers()};
    return services;
}

}  // namespace ferncrest::platform
