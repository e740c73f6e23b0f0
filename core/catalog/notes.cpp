/*
 * Reads scratch notes and saves them by version comparison: each save names the version it expects
 * to replace, and the stored row decides whether it inserts, updates, repeats or conflicts.
 * save_note validates first, compares the scope once a session is open, then reads, decides and
 * upserts inside one immediate transaction. Deletion is a flag on the row, so listings filter it
 * out while saves still see it. load_notes compares the scope before and after its read, so the
 * scope it returns belongs to the rows.
 */
#include "core/catalog/notes.h"

#include <limits>
#include <optional>

#include "base/uuid.h"
#include "core/library/search_text.h"
#include "core/library/session.h"

namespace ferncrest::core {
namespace {

// Columns are read by position in read_note_row, so both orders must change together. The final id
// settles ties between equal times.
constexpr std::string_view kListSql =
    "SELECT id,text,pinned,version,updated_at FROM scratch_notes WHERE deleted=0 ORDER BY "
    "pinned DESC,updated_at DESC,id";
// Has no deleted=0 condition: a save must find a deleted row, to recognise a repeated deletion and
// to refuse reuse of the id as if it were new.
constexpr std::string_view kStoredSql =
    "SELECT text,pinned,version,deleted,updated_at FROM scratch_notes WHERE id=?";
// Parameter numbers follow the argument order in upsert_note, where updated_at comes before
// deleted. The statement replaces the row without testing its version; next_version must have
// accepted the write before it runs.
constexpr std::string_view kUpsertSql =
    "INSERT INTO scratch_notes(id,text,pinned,version,updated_at,deleted) "
    "VALUES(?1,?2,?3,?4,?5,?6) ON CONFLICT(id) DO UPDATE SET text=excluded.text,"
    "pinned=excluded.pinned,version=excluded.version,updated_at=excluded.updated_at,"
    "deleted=excluded.deleted";

AppError invalid_note() {
    return AppError::make("invalid_input", "便签格式无效或超过 20000 字",
                          "Invalid note or more than 20,000 characters.");
}
AppError session_changed() {
    return AppError::make("conflict", "数据会话已变化，草稿尚未保存",
                          "Data session changed. The draft is not saved.");
}
AppError version_expired() {
    return AppError::make("conflict", "便签版本已失效，请重新读取",
                          "The note version expired. Reload notes.");
}
AppError note_changed() {
    return AppError::make("conflict", "便签已变化，请保留草稿并重新读取",
                          "The note changed. Keep your draft and reload.");
}
AppError data_restored() {
    return AppError::make("conflict", "数据已恢复，请重新读取便签",
                          "Data was restored. Reload notes.");
}

// The largest 32-bit version is refused because the next version is expected plus one, which would
// wrap to 0. The text is measured in characters, not bytes, and exactly kNoteTextLimit of them
// pass.
Status validate_note_write(const NoteWrite& write) {
    if (write.expected_version == std::numeric_limits<uint32_t>::max() ||
        !base::parse_uuid(write.id) || count_characters(write.text) > kNoteTextLimit) {
        return fail(invalid_note());
    }
    return {};
}

// A row as a save sees it. Unlike ScratchNote it carries the deleted flag, and it omits the id,
// which the caller already has.
struct StoredNote {
    std::string text;
    bool pinned = false;
    uint32_t version = 0;
    bool deleted = false;
    double updated_at = 0;
};

Result<ScratchNote> read_note_row(const Statement& row) {
    ScratchNote note;
    FC_TRY_VOID(read_columns(row, note.id, note.text, note.pinned, note.version, note.updated_at));
    return note;
}

// A failed result means the read went wrong; a successful but empty optional means that no row has
// this id.
Result<std::optional<StoredNote>> read_stored_note(Connection& connection, const std::string& id) {
    FC_TRY(const auto row, first_row(connection, kStoredSql, id));
    if (!row)
        return std::optional<StoredNote>();
    StoredNote note;
    FC_TRY_VOID(
        read_columns(*row, note.text, note.pinned, note.version, note.deleted, note.updated_at));
    return std::optional<StoredNote>(std::move(note));
}

// Recognises a save sent again after it was stored. With expected version 3, the first attempt
// stores 4; the second finds 4 == 3 + 1 with the same text, pin and deletion flag. The sum is
// taken in 64 bits, so it cannot wrap.
bool is_repeat_of(const StoredNote& stored, const NoteWrite& write) {
    return static_cast<uint64_t>(stored.version) == uint64_t{write.expected_version} + 1 &&
           stored.text == write.text && stored.pinned == write.pinned &&
           stored.deleted == write.deleted;
}

// The version the write will store, or the conflict that refuses it.
Result<uint32_t> next_version(const std::optional<StoredNote>& stored, const NoteWrite& write) {
    // An absent note can only be created: expected version 0 gives version 1, while any other
    // number refers to a row that is no longer there.
    if (!stored) {
        if (write.expected_version != 0)
            return fail(version_expired());
        return uint32_t{1};
    }
    // With version 5 stored, a write expecting 4 was based on older text and is refused. A deleted
    // note is refused even at the right version, so a save cannot revive it.
    if (stored->version != write.expected_version || stored->deleted)
        return fail(note_changed());
    return stored->version + 1;  // expected_version is below the 32-bit maximum
}

// Deletions pass through here too: the row stays, with the text the write carries and a raised
// version.
Status upsert_note(Connection& connection, const NoteWrite& write, uint32_t version,
                   double updated_at) {
    return run_cached(connection, kUpsertSql, write.id, write.text, write.pinned, version,
                      updated_at, write.deleted);
}

}  // namespace

// The restore count is loaded at the moment of the call, so two calls around a piece of work show
// whether a restore was counted between them.
std::string note_scope(const Store& store) {
    return store.session_id + ":" + std::to_string(store.restore_count.load());
}

Result<std::vector<ScratchNote>> list_notes(Store& store) {
    return with_read_connection(store,
                                [](Connection& connection) -> Result<std::vector<ScratchNote>> {
                                    FC_TRY(const auto statement, connection.cached(kListSql));
                                    return collect_rows(*statement, read_note_row);
                                });
}

Result<NoteList> load_notes(Store& store) {
    // Taken before the rows are read. If the count goes from 2 to 3 meanwhile, the later
    // comparison fails, and restored rows are not returned under the old scope.
    const std::string scope = note_scope(store);
    FC_TRY(auto items, list_notes(store));
    if (note_scope(store) != scope)
        return fail(data_restored());
    return NoteList{scope, std::move(items)};
}

Result<ScratchNote> save_note(Store& store, const NoteWrite& write) {
    FC_TRY_VOID(validate_note_write(write));
    // A note is written under the shared store lock, beside reads and scan batches: its own
    // "BEGIN IMMEDIATE" serialises it with the other writers inside SQLite.
    FC_TRY(auto session, ReadSession::open(store));
    // Compared after the session opens, so a restore counted while waiting for it is noticed too.
    if (note_scope(store) != write.scope)
        return fail(session_changed());
    Connection& connection = session.connection();
    // Immediate takes SQLite's write lock before the version is read, so no other writer can
    // change the row between that read and the upsert.
    FC_TRY(auto transaction, Transaction::begin(connection, Transaction::Kind::Immediate));
    FC_TRY(const auto stored, read_stored_note(connection, write.id));
    // Must come before next_version, which would report a repeat as a conflict because the stored
    // version has already moved on.
    if (stored && is_repeat_of(*stored, write)) {
        transaction.rollback();
        // Returns the stored time rather than the current one, so a repeated request gets the same
        // answer as the first.
        return ScratchNote{write.id, write.text, stored->pinned, stored->version,
                           stored->updated_at};
    }
    FC_TRY(const uint32_t version, next_version(stored, write));
    const double updated_at = store.platform().clock.now_ms();
    FC_TRY_VOID(upsert_note(connection, write, version, updated_at));
    FC_TRY_VOID(transaction.commit());
    return ScratchNote{write.id, write.text, write.pinned, version, updated_at};
}

}  // namespace ferncrest::core
