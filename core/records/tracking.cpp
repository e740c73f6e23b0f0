/*
 * Gives the tracking records their JSON keys and writes the whole status, whose roots and files go
 * through the tables of their own element types.
 */
#include "core/records/tracking.h"

#include "core/records/codec.h"

namespace ferncrest::records {

using core::DocumentTrackingStatus;
using core::TrackedDocument;
using core::TrackingPolicy;

constinit const FieldTable<TrackingPolicy, 2> RecordTable<TrackingPolicy>::table = {
    "struct TrackingPolicy",
    {{
        field<&TrackingPolicy::root_id>("root_id"),
        field<&TrackingPolicy::enabled>("enabled"),
    }},
};

// The error has no left_out mark, so a document without one is written with a null error.
constinit const FieldTable<TrackedDocument, 4> RecordTable<TrackedDocument>::table = {
    "struct TrackedDocument",
    {{
        field<&TrackedDocument::resource_id>("resource_id"),
        field<&TrackedDocument::name>("name"),
        field<&TrackedDocument::established>("established"),
        field<&TrackedDocument::error>("error"),
    }},
};

// Both lists keep their vector order in the JSON; any sorting has to happen before the status is
// serialised.
constinit const FieldTable<DocumentTrackingStatus, 3> RecordTable<DocumentTrackingStatus>::table = {
    "struct DocumentTrackingStatus",
    {{
        field<&DocumentTrackingStatus::supported>("supported"),
        field<&DocumentTrackingStatus::roots>("roots"),
        field<&DocumentTrackingStatus::files>("files"),
    }},
};

std::string serialize_document_tracking_status(const DocumentTrackingStatus& status) {
    return write_json(status);
}

}  // namespace ferncrest::records
