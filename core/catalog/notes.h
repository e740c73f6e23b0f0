// Scratch notes: the note scope, the live notes, and version-tested saves.
#pragma once

#include <string>
#include <vector>

#include "core/records/notes.h"
#include "core/store/errors.h"
#include "core/store/store.h"

namespace ferncrest::core {

// A note text holds at most this many Unicode code points.
inline constexpr size_t kNoteTextLimit = 20000;

// "{session id}:{restore count}": changes at every start and after every restore.
std::string note_scope(const Store& store);

// The live notes: pinned first, then most recently saved first, then by id.
Result<std::vector<ScratchNote>> list_notes(Store& store);

// The note scope with the live notes; a restore that finished while they were read gives
// conflict "数据已恢复，请重新读取便签".
Result<NoteList> load_notes(Store& store);

// One insert, update or deletion, tested against the writer's scope and expected version. An
// exact repeat of the last saved write returns the stored note without writing.
Result<ScratchNote> save_note(Store& store, const NoteWrite& write);

}  // namespace ferncrest::core
