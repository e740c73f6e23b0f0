/*
 * Reads and writes the resume record. What `serialize_update_resume` writes must be readable by
 * `read_update_resume_text`, so the keys written here must match the names in the layout.
 */
#include "app/records/resume_records.h"

namespace ferncrest::app::records {

constinit const RecordLayout<UpdateResume, 3> RecordSpec<UpdateResume>::layout = {
    "struct UpdateResume",
    {{
        field<&UpdateResume::view>("view"),
        field<&UpdateResume::workspace_id>("workspace_id"),
        field<&UpdateResume::language>("language"),
    }},
};

ReadResult<UpdateResume> read_update_resume(const Json& value) {
    return read_as<UpdateResume>(value);
}

ReadResult<UpdateResume> read_update_resume_text(std::string_view text) {
    return read_record_text<UpdateResume>(text);
}

void write_update_resume(core::json::Writer& w, const UpdateResume& resume) {
    w.begin_object();
    w.key("view");
    w.text(resume.view);
    w.key("workspace_id");
    // An absent workspace is written as null, and its key stays.
    w.optional_text(resume.workspace_id);
    w.key("language");
    // The name comes from the list that reading searches, so `en` is written as "en" and reads
    // back as `en`.
    w.text(ui_language_name(resume.language));
    w.end_object();
}

std::string serialize_update_resume(const std::optional<UpdateResume>& resume) {
    if (!resume) {
        return "null";
    }
    std::string out;
    core::json::Writer w(out);
    write_update_resume(w, *resume);
    return out;
}

}  // namespace ferncrest::app::records
