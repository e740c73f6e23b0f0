/*
 * Hands changed paths to `apply_document_change` and checks its three outcomes: true when a bound
 * document's resource is moved to the file that replaced it, false when the path is no such case,
 * and an error when the file or the binding cannot be confirmed. A bind has to come first, because
 * it puts on the file the object id that a save can carry over. The call reads the file's marker
 * several times, and hooks before a chosen reading change the file or the library in between.
 * False and error outcomes must leave the library snapshot as it was. Other tests reach the same
 * step through a scan and through failing database writes.
 */
#include "core/continuity/document_change.h"

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "core/locations/scanning.h"
#include "tests/core/continuity/continuity_fixture.h"
#include "tests/core/fixtures/store_faults.h"

namespace ferncrest::core {
namespace {

namespace fs = std::filesystem;
using testing::ContinuityFixture;
using testing::identity_of;
using testing::save_replacing;
using testing::touch;

class DocumentChangeTest : public ContinuityFixture {};

TEST_F(DocumentChangeTest, SafeSaveKeepsTheResourceItsWorkspacesAndFavourite) {
    enable_tracking();
    add_indexed_workspace("ws2", "Reports");
    struct Document {
        std::string id;
        std::string name;
        bool granted;
    };
    // Both documents go through one library, so counters are compared with values read in the same
    // round. The second one has a grant, which the change has to withdraw.
    for (const Document& d :
         {Document{"d1", "报告.txt", false}, Document{"d2", "plan.txt", true}}) {
        SCOPED_TRACE(d.id);
        const std::string path = add_document(d.id, d.name, true);
        // add_document already put it in "ws"; this second link is why 2 rows are expected below.
        link("ws2", d.id);
        if (d.granted)
            grant(d.id);
        bind(d.id);
        const std::string before = identity_of(path);
        // Read after the bind, which raises the revision itself, so the + 1 below belongs to the
        // change alone.
        const int64_t revision = setting("revision");
        const int64_t permission = setting("permission_version");

        // The rename puts another file at the path, with a new identity but the old object id,
        // which is what ties it to the resource.
        save_replacing(path, "second version", true);
        // Gives a known time: 1'700'000'100 seconds are the 1700000100000.0 milliseconds expected
        // in the rows below.
        touch(path, 1'700'000'100);
        const auto handed = apply_document_change(store(), path);
        ASSERT_TRUE(handed) << handed.error().code;
        EXPECT_TRUE(*handed);

        const std::string after = identity_of(path);
        // If the identity had stayed the same, the checks below would prove nothing about a
        // replacement.
        ASSERT_NE(after, before);
        // "second version" is 14 bytes long, and size is stored as a floating point number, hence
        // 14.0.
        EXPECT_EQ(text("SELECT identity||'|'||location||'|'||name||'|'||size||'|'||modified_at||"
                       "'|'||status||'|'||favorite FROM resources WHERE id='" +
                       d.id + "'"),
                  after + "|" + path + "|" + d.name + "|14.0|1700000100000.0|available|1");
        EXPECT_EQ(
            count("SELECT count(*) FROM workspace_resources WHERE resource_id='" + d.id + "'"), 2);
        // The binding follows the file: the first bind stored version 0, and this change raises it
        // to 1.
        EXPECT_EQ(text("SELECT bound_identity||'|'||binding_version FROM document_anchors WHERE "
                       "resource_id='" +
                       d.id + "'"),
                  after + "|1");
        // accepted_at is the library's clock, not the file's modification time, which is 100
        // seconds later.
        EXPECT_EQ(text("SELECT previous_identity||'|'||current_identity||'|'||root_id||'|'||"
                       "accepted_at||'|'||policy_version FROM resource_binding_history WHERE "
                       "resource_id='" +
                       d.id + "'"),
                  before + "|" + after + "|root|1700000000000.0|1");
        // The activity carries the file's own time, and its origin row names the new identity, not
        // the earlier one.
        EXPECT_EQ(text("SELECT a.name||'|'||a.source||'|'||a.file_modified_at||'|'||o.identity "
                       "FROM activities a JOIN activity_origins o ON o.activity_id=a.id WHERE "
                       "a.kind='file_modified' AND a.resource_id='" +
                       d.id + "'"),
                  d.name + "|filesystem|1700000100000.0|" + after);
        EXPECT_EQ(count("SELECT count(*) FROM file_roots WHERE resource_id='" + d.id +
                        "' AND root_id='root'"),
                  1);
        EXPECT_EQ(
            count("SELECT count(*) FROM file_grants WHERE active=1 AND resource_id='" + d.id + "'"),
            0);
        EXPECT_EQ(setting("revision"), revision + 1);
        // Withdrawing a grant is the permission change: 1 for the granted document, 0 for the
        // other.
        EXPECT_EQ(setting("permission_version"), permission + (d.granted ? 1 : 0));
        {
            // Noted for the calendar as a change of this document and its earlier identity,
            // whether or not a grant was withdrawn.
            const auto noted = last_noted_change();
            ASSERT_TRUE(noted);
            EXPECT_EQ(noted->revision, static_cast<uint32_t>(revision + 1));
            EXPECT_EQ(noted->resources, std::vector<std::string>{d.id});
            EXPECT_EQ(noted->released, std::vector<std::string>{before});
        }
        // Catches a full-text row that still holds the old text or time, which the checks on
        // resources would miss.
        expect_search_equals_rebuild();

        const std::string committed = snapshot();
        // The recorded identity now matches the file, so a repeated notice of the same save
        // answers false and writes nothing.
        const auto again = apply_document_change(store(), path);
        ASSERT_TRUE(again);
        EXPECT_FALSE(*again);
        EXPECT_EQ(snapshot(), committed);
    }
}

// A scan asks document continuity about its files only when a location that tracks documents
// holds them, as it read those locations before the batch; they are read again when the batch is
// written, so a document saved by replacement keeps its record when tracking was turned on while
// the batch was being prepared.
TEST_F(DocumentChangeTest, TrackingTurnedOnWhileAScanPreparesABatchStillHandsItOff) {
    const std::string path = bound_document("d1", "a.txt");
    const std::string before = identity_of(path);
    // Turned off after the bind, so the anchor exists but the scan starts with no tracking
    // location.
    ASSERT_TRUE(core::set_tracking_policy(store(), "root", false));
    save_replacing(path, "second version", true);
    // Fires at the first identity question about this path after this line, which the scan asks
    // while it prepares the batch. The lambda captures by reference and runs inside the scan call
    // below, while this test's variables still exist.
    files_.before_question(
        path, 1, [&] { enable_tracking(); }, testing::HookedFileSystem::Question::identity);

    // The library's own folder is never scanned: the store takes the database from another one.
    std::filesystem::create_directories(dir_.path() / "data");
    // With the database directly in dir_, "docs" would lie inside the library's own folder and be
    // left out of the scan. The link gives the store a database path in "data" while the contents
    // stay the same.
    std::filesystem::create_symlink(dir_.file("ferncrest.sqlite3"),
                                    dir_.path() / "data" / "ferncrest.sqlite3");
    // Built on the same services, so the hook set on files_ still applies to the new store.
    store_ = std::make_unique<core::Store>(dir_.file("data/ferncrest.sqlite3"), "session",
                                           fakes_->services());

    ASSERT_TRUE(core::scan_location(store(), "root"));
    EXPECT_EQ(text("SELECT scan_state||'|'||scanned||'|'||failures FROM scan_roots"),
              "completed|1|0");
    // A file not handed off would show up as a second resource beside d1.
    EXPECT_EQ(count("SELECT count(*) FROM resources"), 1);
    EXPECT_EQ(text("SELECT identity||'|'||status FROM resources WHERE id='d1'"),
              identity_of(path) + "|available");
    // A history row exists only if the replacement was accepted as the same document, so this
    // shows the scan handed it off.
    EXPECT_EQ(text("SELECT previous_identity FROM resource_binding_history WHERE "
                   "resource_id='d1'"),
              before);
    expect_search_equals_rebuild();
}

TEST_F(DocumentChangeTest, WithoutAnyEnabledPolicyOnlyTheCanonicalPathIsRead) {
    const std::string path = add_document("d1", "a.txt");
    const std::string before = snapshot();
    const auto handed = apply_document_change(store(), path);
    ASSERT_TRUE(handed);
    EXPECT_FALSE(*handed);
    // No marker reading means that the answer came before the file's object id was looked at.
    EXPECT_EQ(markers_.readings(path), 0);
    EXPECT_EQ(snapshot(), before);

    // The path is resolved before the policies are considered, so a missing file is an error even
    // with tracking off.
    const auto missing = apply_document_change(store(), doc("missing.txt"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, "resource_unavailable");
}

// The case struct names the test class in its callback, and the class takes the struct as its
// parameter, so one has to be declared ahead.
class HandoffCaseTest;

// Each case starts from one bound document "d1" at docs/doc.txt, prepares what it shows and gives
// the path to hand in.
struct HandoffCase {
    std::string name;
    std::function<std::string(HandoffCaseTest&, const std::string& document)> prepare;
    std::string code;  // empty: the answer is false
};

void PrintTo(const HandoffCase& c, std::ostream* out) {
    *out << c.name;
}

// Widens access to the members that the lambdas in the table call from outside the class.
class HandoffCaseTest : public ContinuityFixture,
                        public ::testing::WithParamInterface<HandoffCase> {
  public:
    using ContinuityFixture::doc;
    using ContinuityFixture::markers_;
    using ContinuityFixture::store;
    using LibraryFixture::add_exclusion;
    using LibraryFixture::add_file;
    using LibraryFixture::sql;
};

TEST_P(HandoffCaseTest, EndsAsExpectedAndChangesNothing) {
    const HandoffCase& c = GetParam();
    const std::string document = bound_document("d1", "doc.txt");
    // The returned path may differ from `document`. Hooks set here count from the next reading, so
    // those made by the bind are not included.
    const std::string path = c.prepare(*this, document);
    // Taken after the preparation, whose edits to the tables are part of the starting state.
    const std::string before = snapshot();
    const auto handed = apply_document_change(store(), path);
    if (c.code.empty()) {
        ASSERT_TRUE(handed) << handed.error().code;
        EXPECT_FALSE(*handed);
    } else {
        ASSERT_FALSE(handed);
        EXPECT_EQ(handed.error().code, c.code) << handed.error().message;
    }
    EXPECT_EQ(snapshot(), before);
}

// The document saved with its object id carried over, as a save that keeps it does.
std::string saved(const std::string& document) {
    testing::save_replacing(document, "second version", true);
    return document;
}

// A copy of `document` at `copy` that keeps its object id, as `cp -a` makes one.
void copy_keeping_attribute(const std::string& document, const std::string& copy) {
    // copy_file is used for the contents; the object id is set by a separate call, so the case
    // does not depend on what else gets copied.
    fs::copy_file(document, copy);
    testing::copy_attribute(document, copy);
}

// Cases answered with false come first, followed by those that end in an error.
const HandoffCase kHandoffCases[] = {
    {"the same file again", [](HandoffCaseTest&, const std::string& d) { return d; }, ""},
    {"a save without the object id is left for relink",
     [](HandoffCaseTest&, const std::string& d) {
         // Nothing on the new file links it to d1, which is an ordinary answer of false and not a
         // conflict.
         testing::save_replacing(d, "second version", false);
         return d;
     },
     ""},
    {"a rename keeps the same file",
     [](HandoffCaseTest& t, const std::string& d) {
         // A rename leaves the identity as recorded, so there is no replacement to accept. The
         // equal snapshot also shows that the new location is not written here.
         fs::rename(d, t.doc("renamed.txt"));
         return t.doc("renamed.txt");
     },
     ""},
    {"a copy keeping the object id is not handed the original's resource",
     [](HandoffCaseTest& t, const std::string& d) {
         // The original is still at its own path with its recorded identity, so a second file with
         // the same object id is no successor.
         copy_keeping_attribute(d, t.doc("copy.txt"));
         return t.doc("copy.txt");
     },
     ""},
    {"tracking turned off",
     [](HandoffCaseTest& t, const std::string& d) {
         // The save that follows would be accepted with tracking on; the policy alone turns the
         // answer to false.
         EXPECT_TRUE(set_tracking_policy(t.store(), "root", false));
         return saved(d);
     },
     ""},
    {"the location paused",
     [](HandoffCaseTest& t, const std::string& d) {
         t.sql("UPDATE scan_roots SET paused=1");
         return saved(d);
     },
     ""},
    {"a file in an excluded folder",
     [](HandoffCaseTest& t, const std::string& d) {
         // The original moves into the excluded folder too, so the copy carries a known object id
         // and lies where the location does not look.
         fs::create_directory(t.doc("old"));
         t.add_exclusion("root", "old");
         fs::rename(d, t.doc("old/doc.txt"));
         copy_keeping_attribute(t.doc("old/doc.txt"), t.doc("old/copy.txt"));
         return t.doc("old/copy.txt");
     },
     ""},
    {"a hard-linked file",
     [](HandoffCaseTest& t, const std::string& d) {
         // The object id is right, but the file has two names, and that ends in an error instead
         // of false.
         saved(d);
         fs::create_hard_link(d, t.doc("second-name.txt"));
         return d;
     },
     "identity_unconfirmed"},
    {"a folder",
     [](HandoffCaseTest& t, const std::string&) {
         fs::create_directory(t.doc("folder"));
         return t.doc("folder");
     },
     "identity_unconfirmed"},
    {"a symbolic link to the saved document",
     [](HandoffCaseTest& t, const std::string& d) {
         // saved(d) runs before the link is made. The path handed in is itself a link and is
         // refused, even though its target would be accepted.
         fs::create_symlink(saved(d), t.doc("link.txt"));
         return t.doc("link.txt");
     },
     "identity_unconfirmed"},
    {"an object id of the wrong length",
     [](HandoffCaseTest& t, const std::string& d) {
         // Eight bytes where an object id has 16. A malformed id is an error, unlike a missing
         // one, which answers false.
         const std::string odd = t.doc("odd.tmp");
         testing::write(odd, "second version");
         EXPECT_EQ(::setxattr(odd.c_str(), testing::kObjectIdAttribute, "12345678", 8, 0), 0);
         fs::rename(odd, d);
         return d;
     },
     "identity_unconfirmed"},
    {"a file name that is not UTF-8",
     [](HandoffCaseTest& t, const std::string& d) {
         // The byte 0xff cannot occur in UTF-8, and the dot after it ends the hex escape. Removing
         // the original leaves this copy as the one file with the id.
         copy_keeping_attribute(d, t.doc("bad\xff.txt"));
         fs::remove(d);
         return t.doc("bad\xff.txt");
     },
     "resource_unavailable"},
    {"the file vanishing before its marker is read",
     [](HandoffCaseTest& t, const std::string& d) {
         // The path still resolves when the call starts, which is why the code is not the
         // "resource_unavailable" of a file missing from the outset.
         t.markers_.before_reading(d, 1, [d] { fs::remove(d); });
         return saved(d);
     },
     "identity_unconfirmed"},
    {"the file vanishing between the two phases",
     [](HandoffCaseTest& t, const std::string& d) {
         // The first reading succeeds and the second fails, so an earlier good reading is not
         // enough to go on with.
         t.markers_.before_reading(d, 2, [d] { fs::remove(d); });
         return saved(d);
     },
     "identity_unconfirmed"},
    {"a symbolic link swapped in between two readings",
     [](HandoffCaseTest& t, const std::string& d) {
         // The link leads to the very file that was just read, so following it would find the
         // right object id; the path being a link is what refuses it.
         const std::string moved = t.doc("moved.txt");
         t.markers_.before_reading(d, 2, [d, moved] {
             fs::rename(d, moved);
             fs::create_symlink(moved, d);
         });
         return saved(d);
     },
     "identity_unconfirmed"},
    {"the file touched between the two rechecks",
     [](HandoffCaseTest& t, const std::string& d) {
         // Two readings agree and the third differs in modification time. The file can still be
         // identified, so this is a conflict and not an unconfirmed identity.
         t.markers_.before_reading(d, 3, [d] { testing::touch(d, 1'000'000'000); });
         return saved(d);
     },
     "continuity_conflict"},
    {"the replacing file already recorded as another resource",
     [](HandoffCaseTest& t, const std::string& d) {
         // The save has to come first, because identity_of must return the identity of the
         // replacing file for the other resource to claim it.
         saved(d);
         t.add_file("other", "other.txt", t.doc("other.txt"), testing::identity_of(d), 0);
         return d;
     },
     "continuity_conflict"},
    {"the resource relinked since it was bound",
     [](HandoffCaseTest& t, const std::string& d) {
         // The resource's identity no longer equals the one in its anchor row, so a matching
         // object id does not prove that the file belongs to it.
         t.sql("UPDATE resources SET identity='win:1:[1]:1' WHERE id='d1'");
         return saved(d);
     },
     "continuity_conflict"},
    {"two documents claiming one object id",
     [](HandoffCaseTest& t, const std::string& d) {
         // The twin's anchor row copies volume and anchor from d1, so a lookup by object id finds
         // two documents and cannot choose between them.
         t.add_file("twin", "twin.txt", t.doc("twin.txt"), "win:twin", 0);
         t.sql(
             "INSERT INTO document_anchors SELECT 'twin',root_id,volume,anchor,'win:twin',0 "
             "FROM document_anchors WHERE resource_id='d1'");
         return saved(d);
     },
     "continuity_conflict"},
    {"a poisoned store lock",
     [](HandoffCaseTest& t, const std::string& d) {
         t.store().locks.poison_store_lock();
         return saved(d);
     },
     "continuity_conflict"},
};

INSTANTIATE_TEST_SUITE_P(Cases, HandoffCaseTest, ::testing::ValuesIn(kHandoffCases));

TEST_F(DocumentChangeTest, RestoreBetweenThePhasesLeavesTheRestoredLibraryUntouched) {
    const std::string document = bound_document("d1", "doc.txt");
    save_replacing(document, "second version", true);
    std::string restored;
    // Runs inside the call below, before its first marker reading. The snapshot is taken after the
    // edits, so the final comparison shows that nothing was written over the restored contents.
    markers_.before_reading(document, 1, [&] {
        // What a restore does as seen from here: other library contents, one restore more.
        sql("UPDATE resources SET name='restored.txt' WHERE id='d1'");
        ++store().restore_count;
        restored = snapshot();
    });
    const auto handed = apply_document_change(store(), document);
    ASSERT_FALSE(handed);
    EXPECT_EQ(handed.error().code, "continuity_conflict");
    // The message is checked too, since other conflicts share this code.
    EXPECT_EQ(handed.error().message, "文档绑定冲突，请确认原件");
    EXPECT_EQ(snapshot(), restored);
}

TEST_F(DocumentChangeTest, AFailedWriteAnywhereLeavesNothingBehind) {
    const std::string document = bound_document("d1", "doc.txt");
    // An active grant adds its withdrawal to the writes, so failures are tried there as well.
    grant("d1");
    save_replacing(document, "second version", true);
    const std::string before = snapshot();
    testing::StoreFaults faults(store());
    // Repeats the change with the failure moved to a later write. The empty callback resets
    // nothing: a failed run has to undo its own writes, and the next one starts from what it left.
    const int failing_runs = testing::fail_at_each_write(
        faults, {.code = SQLITE_IOERR_WRITE}, [] {},
        [&] { return apply_document_change(store(), document); },
        [&](const testing::FaultRun& run, const Result<bool>& handed) {
            SCOPED_TRACE(run.nth);
            // Once the failure lies beyond the last write it does not fire, and the change goes
            // through.
            if (run.fired) {
                ASSERT_FALSE(handed);
                EXPECT_EQ(handed.error().code, "database_error");
                EXPECT_EQ(snapshot(), before);
            } else {
                ASSERT_TRUE(handed);
                EXPECT_TRUE(*handed);
            }
        });
    // Without this, a failure that never fired would let the test pass with no failing write
    // tried.
    EXPECT_GT(failing_runs, 0);
    // Earlier failures do not stand in the way of the final run, which leaves the resource on the
    // new file.
    EXPECT_EQ(text("SELECT identity FROM resources WHERE id='d1'"), identity_of(document));
}

}  // namespace
}  // namespace ferncrest::core
