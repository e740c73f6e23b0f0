/*
 * Reads a note write request by its layout and writes notes and note lists as JSON text. The
 * `serialize_` functions give a `Writer` a string of their own, and the `write_` functions append
 * to it, each key followed by its value.
 */
#include "app/records/note_records.h"

namespace ferncrest::app::records {

using core::NoteWrite;
using core::json::Writer;

constinit const RecordLayout<NoteWrite, 6> RecordSpec<NoteWrite>::layout = {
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

ReadResult<NoteWrite> read_note_write(const Json& value) {
    return read_as<NoteWrite>(value);
}

// The note carries no scope; in a list the scope stands once beside the items. `write_note_list`
// passes this function to `Writer::list`, so its signature has to suit that call.
void write_scratch_note(Writer& w, const core::ScratchNote& note) {
    w.begin_object();
    w.key("id");
    w.text(note.id);
    w.key("text");
    w.text(note.text);
    w.key("pinned");
    w.boolean(note.pinned);
    w.key("version");
    w.count(note.version);
    w.key("updated_at");
    w.real(note.updated_at);
    w.end_object();
}

void write_note_list(Writer& w, const core::NoteList& list) {
    w.begin_object();
    w.key("scope");
    w.text(list.scope);
    w.key("items");
    w.list(list.items, write_scratch_note);
    w.end_object();
}

std::string serialize_scratch_note(const core::ScratchNote& note) {
    std::string out;
    Writer w(out);
    write_scratch_note(w, note);
    return out;
}

std::string serialize_note_list(const core::NoteList& list) {
    std::string out;
    Writer w(out);
    write_note_list(w, list);
    return out;
}

}  // namespace ferncrest::app::records
