/*
 * Writes import results, document tracking status and application errors as JSON. The write
 * functions nest into one another through a shared writer, and the serialize functions give the
 * finished text. Errors differ: the core produces their JSON, and it is placed here as it is, so
 * an error inside a tracked document reads the same as one sent alone.
 */
#include "app/records/import_records.h"

namespace ferncrest::app::records {

using core::json::Writer;

// All five keys are written for each item, whether or not the optional ones have a value.
void write_import_item(Writer& w, const core::ImportItem& item) {
    w.begin_object();
    w.key("path");
    w.text(item.path);
    w.key("status");
    w.text(item.status);
    w.key("resource_id");
    w.optional_text(item.resource_id);
    w.key("message");
    w.optional_text(item.message);
    w.key("message_en");
    w.optional_text(item.message_en);
    w.end_object();
}

void write_import_result(Writer& w, const core::ImportResult& result) {
    w.begin_object();
    w.key("items");
    w.list(result.items, write_import_item);
    w.end_object();
}

std::string serialize_import_result(const core::ImportResult& result) {
    std::string out;
    Writer w(out);
    write_import_result(w, result);
    return out;
}

// A cancelled dialog and an empty import stay distinct: no result gives null, a result without
// items still gives an object with an empty `items` list.
std::string serialize_picked_files(const std::optional<core::ImportResult>& result) {
    return result ? serialize_import_result(*result) : "null";
}

void write_tracking_policy(Writer& w, const core::TrackingPolicy& policy) {
    w.begin_object();
    w.key("root_id");
    w.text(policy.root_id);
    w.key("enabled");
    w.boolean(policy.enabled);
    w.end_object();
}

void write_tracked_document(Writer& w, const core::TrackedDocument& document) {
    w.begin_object();
    w.key("resource_id");
    w.text(document.resource_id);
    w.key("name");
    w.text(document.name);
    w.key("established");
    w.boolean(document.established);
    // The key is already out, so both branches must write one value; without the null the next
    // token would break the object.
    w.key("error");
    if (document.error) {
        write_app_error(w, *document.error);
    } else {
        w.null();
    }
    w.end_object();
}

void write_document_tracking_status(Writer& w, const core::DocumentTrackingStatus& status) {
    w.begin_object();
    w.key("supported");
    w.boolean(status.supported);
    w.key("roots");
    w.list(status.roots, write_tracking_policy);
    // Lists tracked documents one by one, with a failed one carrying its own error, so one failure
    // does not hide the others.
    w.key("files");
    w.list(status.files, write_tracked_document);
    w.end_object();
}

std::string serialize_document_tracking_status(const core::DocumentTrackingStatus& status) {
    std::string out;
    Writer w(out);
    write_document_tracking_status(w, status);
    return out;
}

void write_app_error(Writer& w, const core::AppError& error) {
    // The text is already JSON; writing it as a text value would quote and escape it a second
    // time.
    w.raw(core::write_app_error_json(error));
}

std::string serialize_app_error(const core::AppError& error) {
    return core::write_app_error_json(error);
}

}  // namespace ferncrest::app::records
