/*
 * Exercises saving and listing scratch notes, above all the version check that keeps a stale draft
 * from overwriting newer text. A write carries a scope, a note id and the version it expects to
 * replace, 0 for a note not stored yet, and a successful change stores the next version. The tests
 * go on to deletion, list order, stored versions out of range and failing writes, reading rows
 * directly where the API hides them.
 */
#include "core/catalog/notes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/core/fixtures/library_fixture.h"
#include "tests/core/fixtures/store_faults.h"

namespace ferncrest::core {
namespace {

constexpr char kId[] = "6f9619ff-8b86-4d01-b42d-00cf4fc964ff";
constexpr char kOtherId[] = "0e8a3f1c-2b4d-4e6f-8a9b-1c2d3e4f5a6b";

// The refusal when the id is stored but its version or deleted state does not fit the write. An
// unknown id with a nonzero expected version gets a different message.
AppError changed() {
    return AppError::make("conflict", "便签已变化，请保留草稿并重新读取",
                          "The note changed. Keep your draft and reload.");
}

class NotesTest : public testing::LibraryFixture {
  protected:
    // The scope is read when the write is built, not when it is saved, so a write kept across a
    // restore carries the old scope.
    NoteWrite write(std::string text, uint32_t expected_version, std::string id = kId) {
        return NoteWrite{note_scope(*store_), std::move(id), std::move(text), false,
                         expected_version,    false};
    }
    // Gives -1 when no row has this id, which the tests use to show that a refused write stored
    // nothing.
    int64_t stored_version(const std::string& id = kId) {
        return testing::query_int(db(), "SELECT version FROM scratch_notes WHERE id='" + id + "'");
    }
};

TEST_F(NotesTest, VersionsRiseAndRepeatsWriteNothing) {
    const auto first = save_note(*store_, write("hello", 0));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->version, 1u);
    EXPECT_EQ(first->id, kId);

    // The stored version is already 1, yet expecting 0 succeeds because the content matches what
    // that write stored. A client that lost the first answer can therefore send the write again.
    const auto repeat = save_note(*store_, write("hello", 0));
    ASSERT_TRUE(repeat);
    EXPECT_EQ(*repeat, *first);  // same version and updated_at

    EXPECT_EQ(save_note(*store_, write("other text", 0)).error(), changed());

    const auto second = save_note(*store_, write("hello again", 1));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->version, 2u);
    const auto third = save_note(*store_, write("third", 2));
    ASSERT_TRUE(third);
    EXPECT_EQ(third->version, 3u);
    // Version 3 is stored and the text differs, so this is neither the next change nor a repeat of
    // the last one.
    EXPECT_EQ(save_note(*store_, write("stale", 1)).error(), changed());
    EXPECT_EQ(stored_version(), 3);

    // No note has this id, so expecting version 3 cannot be met; it must not be created as if new.
    EXPECT_EQ(save_note(*store_, write("new", 3, kOtherId)).error(),
              AppError::make("conflict", "便签版本已失效，请重新读取",
                             "The note version expired. Reload notes."));
    EXPECT_EQ(stored_version(kOtherId), -1);

    // Saving notes leaves the catalogue's revision and permission counters alone, unlike applied
    // mutations.
    const auto state = read_catalog_state(*store_);
    EXPECT_EQ(state->revision, 0u);
    EXPECT_EQ(state->permission_version, 0u);
}

TEST_F(NotesTest, InvalidWritesAreRefusedBeforeAnythingIsRead) {
    const AppError invalid = AppError::make("invalid_input", "便签格式无效或超过 20000 字",
                                            "Invalid note or more than 20,000 characters.");
    // Reaches 20,000 characters in 60,000 bytes, so the limit must count characters.
    std::string longest;
    for (int i = 0; i < 20000; ++i)
        longest += "字";  // three bytes each
    struct Case {
        const char* name;
        NoteWrite note;
        bool accepted;
    };
    // Accepted cases each use an id of their own, because a second write expecting 0 under a
    // stored id would conflict. In the last case the next version would be 4294967296, which does
    // not fit in 32 bits.
    const std::vector<Case> cases = {
        {"20,000 characters", write(longest, 0), true},
        {"20,001 characters", write(longest + "a", 0, kOtherId), false},
        {"empty text", write("", 0, "00000000-0000-0000-0000-000000000001"), true},
        {"upper-case id", write("x", 0, "A0E8A3F1-2B4D-4E6F-8A9B-1C2D3E4F5A6B"), true},
        {"braced id", write("x", 0, "{10e8a3f1-2b4d-4e6f-8a9b-1c2d3e4f5a6b}"), true},
        {"urn id", write("x", 0, "urn:uuid:20e8a3f1-2b4d-4e6f-8a9b-1c2d3e4f5a6b"), true},
        {"simple id", write("x", 0, "30e8a3f12b4d4e6f8a9b1c2d3e4f5a6b"), true},
        {"not a uuid", write("x", 0, "note-1"), false},
        {"largest expected version", write("x", 4294967295u, kOtherId), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto saved = save_note(*store_, c.note);
        EXPECT_EQ(saved.has_value(), c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(saved.error(), invalid);
        }
    }
    // LIKE ignores ASCII case, so the row is found however it was stored, and the comparison then
    // checks the exact spelling.
    EXPECT_EQ(testing::query_text(db(), "SELECT id FROM scratch_notes WHERE id LIKE 'A0E8%'"),
              "A0E8A3F1-2B4D-4E6F-8A9B-1C2D3E4F5A6B");  // stored as given
}

TEST_F(NotesTest, ScopeOfAnotherRunOrBeforeARestoreIsRefused) {
    const AppError session = AppError::make("conflict", "数据会话已变化，草稿尚未保存",
                                            "Data session changed. The draft is not saved.");
    const auto list = load_notes(*store_);
    ASSERT_TRUE(list);
    // The scope joins the session id and the restore count, so a change in either one makes
    // earlier writes stale.
    EXPECT_EQ(list->scope, store_->session_id + ":0");

    NoteWrite earlier_run = write("x", 0);
    earlier_run.scope = "11111111-1111-4111-8111-111111111111:0";
    EXPECT_EQ(save_note(*store_, earlier_run).error(), session);

    // Built while the count is 0, so its scope ends in ":0" when the store has moved on to 1. The
    // write in the last line is built afterwards and passes.
    NoteWrite before_restore = write("x", 0);
    store_->restore_count += 1;
    EXPECT_EQ(save_note(*store_, before_restore).error(), session);
    EXPECT_EQ(stored_version(), -1);
    EXPECT_TRUE(save_note(*store_, write("x", 0)));
}

TEST_F(NotesTest, DeletedNotesLeaveTheListAndStayDeleted) {
    ASSERT_TRUE(save_note(*store_, write("keep", 0)));
    // Deleting is a save with the flag set: it must name the current version, 1, and stores
    // version 2.
    NoteWrite remove = write("keep", 1);
    remove.deleted = true;
    const auto deleted = save_note(*store_, remove);
    ASSERT_TRUE(deleted);
    EXPECT_EQ(deleted->version, 2u);
    EXPECT_TRUE(load_notes(*store_)->items.empty());
    // The row stays although the list is empty, and it is what lets later writes to this id be
    // refused.
    EXPECT_EQ(testing::query_int(db(), "SELECT count(*) FROM scratch_notes"), 1);

    EXPECT_EQ(save_note(*store_, remove)->version, 2u);  // an exact repeat
    // Version 2 is the current one, so it is the deletion that blocks this write, not a stale
    // version. Expecting 0, as for a new note, does not help either.
    EXPECT_EQ(save_note(*store_, write("revive", 2)).error(), changed());
    EXPECT_EQ(save_note(*store_, write("revive", 0)).error(), changed());
}

TEST_F(NotesTest, ListShowsPinnedFirstThenNewestThenById) {
    // Rows go in out of order so that insertion order cannot pass. c and d share time 30 and fall
    // back to the id, while e is pinned and newest but deleted, so it must be missing.
    sql("INSERT INTO scratch_notes(id,text,pinned,version,updated_at,deleted) VALUES"
        "('b','old pinned',1,1,10,0),('a','new pinned',1,1,20,0),('d','plain',0,1,30,0),"
        "('c','plain same time',0,1,30,0),('e','gone',1,4,99,1)");
    const auto list = list_notes(*store_);
    ASSERT_TRUE(list);
    std::vector<std::string> ids;
    for (const auto& note : *list)
        ids.push_back(note.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ((*list)[0], (ScratchNote{"a", "new pinned", true, 1, 20}));
}

TEST_F(NotesTest, StoredVersionOutsideThirtyTwoBitsIsADatabaseError) {
    // The version is 2^32, one past the 32-bit range; cut down to 32 bits it would read as 0, the
    // value for a note not stored yet.
    sql("INSERT INTO scratch_notes(id,text,pinned,version,updated_at,deleted) "
        "VALUES(?,'x',0,4294967296,1,0)",
        std::string(kId));
    EXPECT_EQ(list_notes(*store_).error().code, "database_error");
    EXPECT_EQ(save_note(*store_, write("x", 1)).error().code, "database_error");
}

// A save that meets a full disk or a failed write at any point fails with the matching error and
// leaves the note as it was saved last; the time of the save comes from the store's clock.
TEST_F(NotesTest, FailedWriteKeepsTheLastSavedNote) {
    const auto first = save_note(*store_, write("first", 0));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->updated_at, testing::FakeClock::kStart);
    // Moves the clock so that the second save's time, kStart + 5, can be told from the first.
    fakes().clock.advance(std::chrono::milliseconds(5));

    struct Case {
        const char* name;
        testing::FaultPlan plan;
        const char* code;
    };
    // The sticky plan keeps failing once it has started, like a disk that stays full; the other
    // fails a single write.
    const Case cases[] = {
        {"full disk", {.code = SQLITE_FULL, .sticky = true}, "storage_full"},
        {"one failed write", {.code = SQLITE_IOERR_WRITE}, "database_error"},
    };
    testing::StoreFaults faults(*store_);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int failing_runs = testing::fail_at_each_write(
            faults, c.plan,
            [&] {
                // Puts the row back to version 1, since the save below expects that version and a
                // run that succeeded would have left 2.
                sql("UPDATE scratch_notes SET text='first',version=1,updated_at=?",
                    first->updated_at);
            },
            [&] { return save_note(*store_, write("second", 1)); },
            [&](const testing::FaultRun& run, const Result<ScratchNote>& saved) {
                SCOPED_TRACE(run.nth);
                const auto notes = list_notes(*store_);
                ASSERT_TRUE(notes);
                ASSERT_EQ(notes->size(), 1u);
                // A save may still succeed under a fault plan; then the list must show exactly
                // what it returned.
                if (saved) {
                    EXPECT_EQ(notes->front(), *saved);
                    EXPECT_EQ(saved->updated_at, testing::FakeClock::kStart + 5);
                    return;
                }
                EXPECT_EQ(saved.error().code, c.code);
                EXPECT_EQ(notes->front(), *first);
            });
        // Guards against an empty pass: without a failing run, the error checks above would never
        // have been reached.
        EXPECT_GT(failing_runs, 0);
    }
}

}  // namespace
}  // namespace ferncrest::core
