// The interface's place carried across an update: read from the argument `resume` of
// `install_update` and from "resume.json", written as the answer of `take_update_resume` and
// into that file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/records/json_read.h"
#include "app/records/language_records.h"
#include "core/json_records.h"

namespace ferncrest::app::records {

struct UpdateResume {
    std::string view;
    std::optional<std::string> workspace_id;
    UiLanguage language = UiLanguage::zh;
    bool operator==(const UpdateResume&) const = default;
};

template <>
struct RecordSpec<UpdateResume> {
    static const RecordLayout<UpdateResume, 3> layout;
};

// A parsed value (the argument `resume`).
ReadResult<UpdateResume> read_update_resume(const Json& value);
// JSON text ("resume.json"): a member given twice is refused with the duplicate-field failure.
ReadResult<UpdateResume> read_update_resume_text(std::string_view text);

// {"view":…,"workspace_id":…|null,"language":"zh"|"en"}
void write_update_resume(core::json::Writer& w, const UpdateResume& resume);
// The answer of `take_update_resume` and the text of "resume.json": null when none is waiting.
std::string serialize_update_resume(const std::optional<UpdateResume>& resume);

}  // namespace ferncrest::app::records
