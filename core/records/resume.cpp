/*
 * Reads the resume record from a parsed value or from text and writes it out again, all by one
 * field table.
 */
#include "core/records/resume.h"

#include "core/records/codec.h"

namespace ferncrest::records {

using core::UpdateResume;

// workspace_id may be none and is then written as null; language is required, although the struct
// gives it a default.
constinit const FieldTable<UpdateResume, 3> RecordTable<UpdateResume>::table = {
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

std::string serialize_update_resume(const std::optional<UpdateResume>& resume) {
    return write_json(resume);
}

}  // namespace ferncrest::records
