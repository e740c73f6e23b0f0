// The updater's published snapshot: carried by every "update-status" event and answered by
// `update_status`, `set_update_automatic` and `check_update`. A receiver keeps the snapshot with
// the highest `revision`.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/records/app_error.h"
#include "core/records/field_table.h"
#include "core/records/result.h"

namespace ferncrest::updates {

enum class UpdatePhase : uint8_t {
    unconfigured,  // the build has no update service
    idle,          // configured; nothing has happened yet in this run
    up_to_date,    // the last check found no newer release
    checking,      // a check is running
    available,     // a newer release was found and is not downloaded
    downloading,   // its package is being downloaded
    ready,         // the package is downloaded, verified and staged
    installing,    // the installer is being started
    error,         // the last update operation failed
};

inline constexpr std::array<std::string_view, 9> kUpdatePhaseNames = {
    "unconfigured", "idle",  "up_to_date", "checking", "available",
    "downloading",  "ready", "installing", "error",
};

inline std::string_view update_phase_name(UpdatePhase phase) {
    return kUpdatePhaseNames[static_cast<size_t>(phase)];
}

struct UpdateStatus {
    uint32_t revision = 0;  // +1 with every transition, wrapping to 0
    UpdatePhase phase = UpdatePhase::idle;
    std::string current_version;
    std::optional<std::string> version;  // of the release found or staged
    std::optional<std::string> notes;
    double downloaded = 0;  // bytes received; the package's length once staged
    std::optional<double> total;
    bool automatic_download = true;
    std::optional<core::AppError> error;  // the last failure, until a transition clears it

    bool operator==(const UpdateStatus&) const = default;
};

// {"revision":…,"phase":…,"current_version":…,"version":…,"notes":…,"downloaded":…,
//  "total":…,"automatic_download":…,"error":…}: every key always present; doubles keep a
// fractional part ("0.0").
std::string serialize_update_status(const UpdateStatus& status);

}  // namespace ferncrest::updates

namespace ferncrest::records {
template <>
struct EnumTable<updates::UpdatePhase> {
    static constexpr auto names = updates::kUpdatePhaseNames;
};
template <>
struct RecordTable<updates::UpdateStatus> {
    static const FieldTable<updates::UpdateStatus, 9> table;
};
}  // namespace ferncrest::records
