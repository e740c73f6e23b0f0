/*
 * Writes an update status as one JSON object, either into a caller's writer or as a string of its
 * own. The string form runs the same writer function, so both have the same keys in the same
 * order.
 */
#include "app/updates/update_status.h"

#include "app/records/import_records.h"

namespace ferncrest::app::updates {

void write_update_status(core::json::Writer& w, const UpdateStatus& status) {
    w.begin_object();
    w.key("revision");
    w.count(status.revision);
    w.key("phase");
    w.text(update_phase_name(status.phase));
    w.key("current_version");
    w.text(status.current_version);
    w.key("version");
    w.optional_text(status.version);
    w.key("notes");
    w.optional_text(status.notes);
    w.key("downloaded");
    w.real(status.downloaded);
    w.key("total");
    w.optional_real(status.total);
    w.key("automatic_download");
    w.boolean(status.automatic_download);
    // The key is written in both cases, so a status without an error carries null instead of
    // lacking the field.
    w.key("error");
    if (status.error) {
        records::write_app_error(w, *status.error);
    } else {
        w.null();
    }
    w.end_object();
}

std::string serialize_update_status(const UpdateStatus& status) {
    std::string out;
    core::json::Writer w(out);
    write_update_status(w, status);
    return out;
}

}  // namespace ferncrest::app::updates
