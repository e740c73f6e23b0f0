// JSON of the answers of `import_drop`, `pick_files` and `document_tracking`, and of an AppError
// wherever one travels.
#pragma once

#include <optional>
#include <string>

#include "core/app_error.h"
#include "core/import_records.h"
#include "core/json_records.h"
#include "core/tracking_records.h"

namespace ferncrest::app::records {

void write_import_item(core::json::Writer& w, const core::ImportItem& item);
void write_import_result(core::json::Writer& w, const core::ImportResult& result);
// The answer of `import_drop`.
std::string serialize_import_result(const core::ImportResult& result);
// The answer of `pick_files`: null when the dialog was cancelled.
std::string serialize_picked_files(const std::optional<core::ImportResult>& result);

void write_tracking_policy(core::json::Writer& w, const core::TrackingPolicy& policy);
// `error` is written as null when none.
void write_tracked_document(core::json::Writer& w, const core::TrackedDocument& document);
void write_document_tracking_status(core::json::Writer& w,
                                    const core::DocumentTrackingStatus& status);
// The answer of `document_tracking`.
std::string serialize_document_tracking_status(const core::DocumentTrackingStatus& status);

// {"code":…,"message":…,"message_en":…}: a command's failure answer, the payload of
// `operation-error`, the `error` of a tracked document.
void write_app_error(core::json::Writer& w, const core::AppError& error);
std::string serialize_app_error(const core::AppError& error);

}  // namespace ferncrest::app::records
