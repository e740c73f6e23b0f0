/*
 * Binds documents on real files to an anchor and checks both sides of the binding: the object id
 * attribute on the file and the row in document_anchors. Single binds are tested first, then a
 * table of refusals, then the sweep that goes through the library's documents. A refused bind must
 * leave the database snapshot equal, although the file may already carry an object id. The sweep
 * differs in that it stores a document's refusal as a failure row, carries on with the others, and
 * clears the row once the document can be bound.
 */
#include "core/continuity/anchor_binding.h"

#include <sys/xattr.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>

#include "core/continuity/continuity_errors.h"
#include "core/continuity/document_marker.h"
#include "core/records/app_error.h"
#include "tests/core/continuity/continuity_fixture.h"
#include "tests/support/scripted_markers.h"

namespace ferncrest::core {
namespace {

namespace fs = std::filesystem;
using testing::ContinuityFixture;
using testing::identity_of;

// A null buffer of size 0 makes getxattr return the value's length without copying it. A missing
// attribute gives -1, so absence and a wrong length both count as no id.
bool has_object_id(const std::string& path) {
    return ::getxattr(path.c_str(), testing::kObjectIdAttribute, nullptr, 0) == 16;
}

// The high half of the byte comes first, so 0x3f gives "3f". Digits are lower case, which is why
// the SQL side wraps hex() in lower().
std::string hex_of(const platform::ObjectId& id) {
    static constexpr const char* kDigits = "0123456789abcdef";
    std::string hex;
    for (const uint8_t byte : id) {
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 15];
    }
    return hex;
}

class AnchorBindingTest : public ContinuityFixture {
  protected:
    // A subselect that finds no row yields NULL, which becomes "-", so a test can tell "no
    // failure" from a stored one.
    std::string failure_row(const std::string& id) {
        return text(
            "SELECT ifnull((SELECT error_json FROM document_tracking_failures WHERE "
            "resource_id='" +
            id + "'),'-')");
    }
    std::string anchor_row(const std::string& id) {
        return text(
            "SELECT ifnull((SELECT root_id||'|'||volume||'|'||length(anchor)||'|'||"
            "bound_identity||'|'||binding_version FROM document_anchors WHERE "
            "resource_id='" +
            id + "'),'-')");
    }
};

TEST_F(AnchorBindingTest, BindingRecordsTheObjectIdItGivesTheFile) {
    enable_tracking();
    const std::string path = add_document("d1", "a.txt");
    const int64_t revision = setting("revision");
    const int64_t permission = setting("permission_version");
    bind("d1");
    ASSERT_TRUE(has_object_id(path));
    // Read back from the file after the bind, so the row is compared with what is on disk.
    const auto marker = read_document_marker(store().platform().markers, path, false).value();
    EXPECT_EQ(anchor_row("d1"),
              "root|" + std::to_string(marker.volume) + "|16|" + identity_of(path) + "|0");
    EXPECT_EQ(text("SELECT lower(hex(anchor)) FROM document_anchors"), hex_of(marker.anchor));
    // A bind is one library revision but no permission change.
    EXPECT_EQ(setting("revision"), revision + 1);
    EXPECT_EQ(setting("permission_version"), permission);

    bind("d1");  // bound again: the row is updated
    // Compares the last two characters: the version ends in "|0" after the first bind and "|1"
    // after the second.
    EXPECT_EQ(anchor_row("d1").substr(anchor_row("d1").size() - 2), "|1");
}

// Declared ahead because the case struct takes the test class by reference, while that class needs
// the struct as its parameter type.
class BindingRefusalTest;

// Each case prepares the tracked document "d1" at docs/a.txt (tracking on) so that binding it is
// refused, and says whether the file may carry an object id afterwards.
struct BindingRefusalCase {
    std::string name;
    std::function<void(BindingRefusalTest&, const std::string& path)> prepare;
    std::string code;
    // True where the refusal may come after an id was put on the file, or where the case copies
    // one there itself; the check for its absence is then skipped.
    bool object_id_after = false;
};

// GoogleTest finds this by argument lookup and prints the case name in place of the struct's raw
// bytes.
void PrintTo(const BindingRefusalCase& c, std::ostream* out) {
    *out << c.name;
}

// The using declarations make protected fixture members public, because the lambdas in the case
// table are not members of the class.
class BindingRefusalTest : public AnchorBindingTest,
                           public ::testing::WithParamInterface<BindingRefusalCase> {
  public:
    using ContinuityFixture::add_document;
    using ContinuityFixture::bind;
    using ContinuityFixture::doc;
    using ContinuityFixture::markers_;
    using ContinuityFixture::store;
    using LibraryFixture::sql;
};

TEST_P(BindingRefusalTest, RefusesAndWritesNothing) {
    const BindingRefusalCase& c = GetParam();
    enable_tracking();
    const std::string path = add_document("d1", "a.txt");
    // Runs before the snapshot, so the case's own edits belong to the baseline and are not taken
    // for writes by the bind.
    c.prepare(*this, path);
    const std::string before = snapshot();
    const Status bound = bind_document_anchor(store(), "d1");
    ASSERT_FALSE(bound);
    EXPECT_EQ(bound.error().code, c.code);
    EXPECT_EQ(snapshot(), before);
    // symlink_status does not follow links and reports a removed file as not found, so the case
    // that deletes the file skips this check.
    if (!c.object_id_after && fs::is_regular_file(fs::symlink_status(path))) {
        EXPECT_FALSE(has_object_id(path));
    }
}

const BindingRefusalCase kBindingRefusalCases[] = {
    {"no longer kept",
     [](BindingRefusalTest& t, const std::string&) { t.sql("DELETE FROM workspace_resources"); },
     "continuity_conflict"},
    {"tracking off",
     [](BindingRefusalTest& t, const std::string&) {
         EXPECT_TRUE(set_tracking_policy(t.store(), "root", false));
     },
     "continuity_conflict"},
    {"no such resource",
     [](BindingRefusalTest& t, const std::string&) {
         // Rows that refer to the resource go before the resource itself. With no resource row to
         // read, the code differs from that of a document merely no longer kept.
         t.sql("DELETE FROM workspace_resources");
         t.sql("DELETE FROM file_roots");
         t.sql("DELETE FROM resources");
     },
     "database_error"},
    {"the file replaced since it was recorded",
     [](BindingRefusalTest&, const std::string& p) { testing::save_replacing(p, "v2", false); },
     "continuity_conflict"},
    {"its object id already another document's anchor",
     [](BindingRefusalTest& t, const std::string& p) {
         // "d2" is bound first so that its id exists in both the file and document_anchors.
         // Copying the attribute then makes d1's file claim an anchor that belongs to d2.
         t.add_document("d2", "b.txt");
         t.bind("d2");
         testing::copy_attribute(t.doc("b.txt"), p);
     },
     "continuity_conflict", true},
    {"the file touched while it is bound",
     [](BindingRefusalTest& t, const std::string& p) {
         // Counting starts when the hook is set. Two readings see the file unchanged, and the
         // third finds another modification time.
         t.markers_.before_reading(p, 3, [p] { testing::touch(p, 1'000'000'000); });
     },
     "continuity_conflict", true},
    {"the file gone", [](BindingRefusalTest&, const std::string& p) { fs::remove(p); },
     "identity_unconfirmed"},
    {"a hard-linked file",
     [](BindingRefusalTest& t, const std::string& p) {
         // The second name raises the file's link count to 2, so one file no longer stands for one
         // path.
         fs::create_hard_link(p, t.doc("second-name.txt"));
     },
     "identity_unconfirmed"},
    {"a file system without user attributes",
     [](BindingRefusalTest& t, const std::string& p) {
         // The answer is scripted because the fixture skips these tests on a file system that
         // really lacks user attributes.
         auto marker = testing::ScriptedMarkers::file(1);
         marker.object_id_state = platform::ObjectIdState::unsupported;
         t.markers_.script(p, marker);
     },
     "tracking_unsupported"},
    {"a poisoned store lock",
     [](BindingRefusalTest& t, const std::string&) { t.store().locks.poison_store_lock(); },
     "continuity_conflict"},
};

INSTANTIATE_TEST_SUITE_P(Cases, BindingRefusalTest, ::testing::ValuesIn(kBindingRefusalCases));

TEST_F(AnchorBindingTest, WithoutAnEnabledPolicyTheSweepWritesNothing) {
    add_document("d1", "a.txt", true);
    const std::string before = snapshot();
    // Having nothing to track counts as success, not as an error.
    ASSERT_TRUE(sweep_document_anchors(store()));
    EXPECT_EQ(snapshot(), before);
    EXPECT_FALSE(has_object_id(doc("a.txt")));
}

TEST_F(AnchorBindingTest, TheSweepBindsEachTrackedDocumentAndRecordsFailures) {
    enable_tracking();
    const std::string good = add_document("good", "good.txt");
    const std::string fat = add_document("fat", "fat.txt", true);
    const std::string replaced = add_document("replaced", "replaced.txt");
    // The file at this path is now a different one from the file recorded, so its stored identity
    // is out of date.
    testing::save_replacing(replaced, "v2", false);
    add_document("loose", "loose.txt");
    // Without this link the document is neither in a workspace nor a favourite, so the sweep
    // passes it over and records no failure for it.
    sql("DELETE FROM workspace_resources WHERE resource_id='loose'");
    auto marker = testing::ScriptedMarkers::file(1);
    marker.object_id_state = platform::ObjectIdState::unsupported;
    markers_.script(fat, marker);

    ASSERT_TRUE(sweep_document_anchors(store()));
    ASSERT_TRUE(sweep_document_anchors(store()));  // failures replaced, not added
    EXPECT_NE(anchor_row("good"), "-");
    EXPECT_EQ(failure_row("good"), "-");
    EXPECT_EQ(anchor_row("fat"), "-");
    EXPECT_EQ(failure_row("fat"), records::write_app_error_json(tracking_unsupported_error()));
    // Checks the start of the stored text itself, which the comparison above cannot do, as both of
    // its sides come from the same writer.
    EXPECT_EQ(failure_row("fat").rfind(R"({"code":"tracking_unsupported","message":")", 0), 0U);
    EXPECT_EQ(failure_row("replaced"), records::write_app_error_json(continuity_conflict_error()));
    EXPECT_FALSE(has_object_id(replaced));
    EXPECT_EQ(anchor_row("loose"), "-");
    // Two failing documents swept twice give 2 rows, not 4, and "loose" adds none.
    EXPECT_EQ(count("SELECT count(*) FROM document_tracking_failures"), 2);

    // Readings come from the real file again, so the next sweep retries the document, binds it and
    // removes its failure row.
    markers_.unscript(fat);
    ASSERT_TRUE(sweep_document_anchors(store()));
    EXPECT_NE(anchor_row("fat"), "-");
    EXPECT_EQ(failure_row("fat"), "-");

    // Left to the end because the poisoned lock makes the sweep itself fail, where a refused
    // document would not.
    store().locks.poison_store_lock();
    const Status poisoned = sweep_document_anchors(store());
    ASSERT_FALSE(poisoned);
    EXPECT_EQ(poisoned.error().code, "continuity_conflict");
}

}  // namespace
}  // namespace ferncrest::core
