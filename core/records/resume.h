// The interface's place carried across an update, with its JSON form: read from the argument
// `resume` of `install_update` and from "resume.json", written as the answer of
// `take_update_resume` and into that file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/records/field_table.h"
#include "core/records/language.h"

namespace ferncrest::core {

struct UpdateResume {
    std::string view;
    std::optional<std::string> workspace_id;
    UiLanguage language = UiLanguage::zh;
    bool operator==(const UpdateResume&) const = default;
};

}  // namespace ferncrest::core

namespace ferncrest::records {

template <>
struct RecordTable<core::UpdateResume> {
    static const FieldTable<core::UpdateResume, 3> table;
};

// A parsed value (the argument `resume`).
ReadResult<core::UpdateResume> read_update_resume(const Json& value);
// JSON text ("resume.json"): a member given twice is refused with the duplicate-field failure.
ReadResult<core::UpdateResume> read_update_resume_text(std::string_view text);

// {"view":…,"workspace_id":…|null,"language":"zh"|"en"}: the answer of `take_update_resume` and
// the text of "resume.json"; null when none is waiting.
std::string serialize_update_resume(const std::optional<core::UpdateResume>& resume);

}  // namespace ferncrest::records
