// The scratch-note records: the write request, one note and the note list; with their JSON
// forms.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/records/field_table.h"

namespace ferncrest::core {

struct NoteWrite {
    std::string scope;
    std::string id;
    std::string text;
    bool pinned = false;
    uint32_t expected_version = 0;
    bool deleted = false;
    bool operator==(const NoteWrite&) const = default;
};

struct ScratchNote {
    std::string id;
    std::string text;
    bool pinned = false;
    uint32_t version = 0;
    double updated_at = 0;
    bool operator==(const ScratchNote&) const = default;
};

struct NoteList {
    std::string scope;
    std::vector<ScratchNote> items;
    bool operator==(const NoteList&) const = default;
};

}  // namespace ferncrest::core

namespace ferncrest::records {

template <>
struct RecordTable<core::NoteWrite> {
    static const FieldTable<core::NoteWrite, 6> table;
};
template <>
struct RecordTable<core::ScratchNote> {
    static const FieldTable<core::ScratchNote, 5> table;
};
template <>
struct RecordTable<core::NoteList> {
    static const FieldTable<core::NoteList, 2> table;
};

// The argument `request` of `write_note`.
ReadResult<core::NoteWrite> read_note_write(const Json& value);

// The answer of `write_note`.
std::string serialize_scratch_note(const core::ScratchNote& note);
// The answer of `notes`.
std::string serialize_note_list(const core::NoteList& list);

}  // namespace ferncrest::records
