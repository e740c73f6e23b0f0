// JSON of the scratch-note records: the write request, one note and the note list.
#pragma once

#include <string>

#include "app/records/json_read.h"
#include "core/json_records.h"
#include "core/records.h"

namespace ferncrest::app::records {

template <>
struct RecordSpec<core::NoteWrite> {
    static const RecordLayout<core::NoteWrite, 6> layout;
};

// The argument `request` of `write_note`.
ReadResult<core::NoteWrite> read_note_write(const Json& value);

void write_scratch_note(core::json::Writer& w, const core::ScratchNote& note);
void write_note_list(core::json::Writer& w, const core::NoteList& list);

// The answer of `write_note`.
std::string serialize_scratch_note(const core::ScratchNote& note);
// The answer of `notes`.
std::string serialize_note_list(const core::NoteList& list);

}  // namespace ferncrest::app::records
