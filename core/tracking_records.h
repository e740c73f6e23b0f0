// The document tracking status: the stored policies and the tracked documents they cover.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/app_error.h"

namespace ferncrest::core {

struct TrackingPolicy {
    std::string root_id;
    bool enabled = false;
    bool operator==(const TrackingPolicy&) const = default;
};

struct TrackedDocument {
    std::string resource_id;
    std::string name;
    bool established = false;       // the marker is bound and still matches the file
    std::optional<AppError> error;  // why tracking does not hold, when it does not
    bool operator==(const TrackedDocument&) const = default;
};

struct DocumentTrackingStatus {
    bool supported = true;
    std::vector<TrackingPolicy> roots;
    std::vector<TrackedDocument> files;
    bool operator==(const DocumentTrackingStatus&) const = default;
};

}  // namespace ferncrest::core
