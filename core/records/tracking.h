// The document tracking status: the stored policies and the tracked documents they cover, with
// its JSON form, the answer of `document_tracking`.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/records/app_error.h"
#include "core/records/field_table.h"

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

namespace ferncrest::records {

template <>
struct RecordTable<core::TrackingPolicy> {
    static const FieldTable<core::TrackingPolicy, 2> table;
};
template <>
struct RecordTable<core::TrackedDocument> {
    static const FieldTable<core::TrackedDocument, 4> table;
};
template <>
struct RecordTable<core::DocumentTrackingStatus> {
    static const FieldTable<core::DocumentTrackingStatus, 3> table;
};

// The answer of `document_tracking`.
std::string serialize_document_tracking_status(const core::DocumentTrackingStatus& status);

}  // namespace ferncrest::records
