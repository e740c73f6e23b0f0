/*
 * Connects the scratch-note records to JSON: read_note_write turns a request into a record, and
 * the two serializers write the answers. NoteList reaches ScratchNote through its items, so a
 * change to that table shows in both answers.
 */
#include "core/records/notes.h"

#include "core/records/codec.h"

namespace ferncrest::records {

using core::NoteList;
using core::NoteWrite;
using core::ScratchNote;

// All six keys are required, as no field is optional or marked left_out: the defaults in the
// struct do not stand in for a missing pinned, expected_version or deleted.
constinit const FieldTable<NoteWrite, 6> RecordTable<NoteWrite>::table = {
    "struct NoteWrite",
    {{
        field<&NoteWrite::scope>("scope"),
        field<&NoteWrite::id>("id"),
        field<&NoteWrite::text>("text"),
        field<&NoteWrite::pinned>("pinned"),
        field<&NoteWrite::expected_version>("expected_version"),
        field<&NoteWrite::deleted>("deleted"),
    }},
};

constinit const FieldTable<ScratchNote, 5> RecordTable<ScratchNote>::table = {
    "struct ScratchNote",
    {{
        field<&ScratchNote::id>("id"),
        field<&ScratchNote::text>("text"),
        field<&ScratchNote::pinned>("pinned"),
        field<&ScratchNote::version>("version"),
        field<&ScratchNote::updated_at>("updated_at"),
    }},
};

constinit const FieldTable<NoteList, 2> RecordTable<NoteList>::table = {
    "struct NoteList",
    {{
        field<&NoteList::scope>("scope"),
        field<&NoteList::items>("items"),
    }},
};

ReadResult<NoteWrite> read_note_write(const Json& value) {
    return read_as<NoteWrite>(value);
}

std::string serialize_scratch_note(const ScratchNote& note) {
    return write_json(note);
}

std::string serialize_note_list(const NoteList& list) {
    return write_json(list);
}

}  // namespace ferncrest::records
