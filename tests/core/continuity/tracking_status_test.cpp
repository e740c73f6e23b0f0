/*
 * Checks what the document tracking status reports: the policies of active locations and, for kept
 * documents under an enabled one, whether the binding between resource row and file holds. The
 * answer combines stored rows (policy, anchor, failure) with a live look at the file, and asking
 * must change neither. The case table starts from one tracked document, binds it if the case says
 * so, lets the case prepare the rows or the file, and then expects the established flag and an
 * error code.
 */
#include "core/continuity/tracking_status.h"

#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>

#include "core/continuity/continuity_errors.h"
#include "core/records/app_error.h"
#include "tests/core/continuity/continuity_fixture.h"
#include "tests/support/scripted_markers.h"

namespace ferncrest::core {
namespace {

namespace fs = std::filesystem;
using testing::ContinuityFixture;

class TrackingStatusTest : public ContinuityFixture {
  protected:
    DocumentTrackingStatus status() {
        auto answer = document_tracking_status(store());
        EXPECT_TRUE(answer) << answer.error().code;
        return answer ? std::move(*answer) : DocumentTrackingStatus{};
    }
    // Sorted by id so that the tests do not rely on the order in which the status lists locations;
    // ids() does the same for files.
    static std::vector<TrackingPolicy> sorted(std::vector<TrackingPolicy> roots) {
        std::sort(roots.begin(), roots.end(),
                  [](const auto& a, const auto& b) { return a.root_id < b.root_id; });
        return roots;
    }
    static std::vector<std::string> ids(const DocumentTrackingStatus& status) {
        std::vector<std::string> listed;
        for (const auto& file : status.files)
            listed.push_back(file.resource_id);
        std::sort(listed.begin(), listed.end());
        return listed;
    }
};

TEST_F(TrackingStatusTest, WithoutPoliciesNothingIsListedButTrackingIsSupported) {
    add_document("d1", "a.txt", true);
    const auto answer = status();
    EXPECT_TRUE(answer.supported);
    EXPECT_TRUE(answer.roots.empty());
    EXPECT_TRUE(answer.files.empty());
}

TEST_F(TrackingStatusTest, ListsThePoliciesOfActiveLocationsAndTheKeptDocumentsTheyTrack) {
    enable_tracking();
    // A second location whose policy was turned off again, and a revoked one with a policy row.
    fs::create_directories(dir_.path() / "other");
    const std::string other = fs::canonical(dir_.path() / "other").string();
    add_root("other", other);
    add_locator("other", testing::identity_of(other), true);
    // Turning on and then off leaves a row with enabled 0, which is listed as {"other", false}.
    // Turning off alone would write no row, and the location would be missing from the answer.
    ASSERT_TRUE(set_tracking_policy(store(), "other", true));
    ASSERT_TRUE(set_tracking_policy(store(), "other", false));
    add_root("revoked", dir_.path().string() + "/revoked", false);
    // This row is enabled, but its location is inactive, so it must not appear among the roots.
    sql("INSERT INTO document_tracking_policies VALUES('revoked','x',1)");

    add_indexed_workspace("ws2", "Reports");
    add_document("kept", "kept.txt", true);  // a favourite in two workspaces
    link("ws2", "kept");
    add_document("gone", "gone.txt");
    // The resource row and its link to ws stay, so the document is still listed, but with an error
    // because its file cannot be identified.
    fs::remove(doc("gone.txt"));
    add_document("loose", "loose.txt");  // in no workspace, no favourite
    // add_document puts the document into ws, so that link has to go for it to count as not kept.
    sql("DELETE FROM workspace_resources WHERE resource_id='loose'");
    testing::write(other + "/elsewhere.txt", "x");
    // Kept through ws, but under the location whose policy is off, so it is left out.
    add_file("elsewhere", "elsewhere.txt", other + "/elsewhere.txt",
             testing::identity_of(other + "/elsewhere.txt"), 0, "other");
    link("ws", "elsewhere");
    add_web("web", "Example");
    set_favorite("web");

    const auto answer = status();
    EXPECT_EQ(sorted(answer.roots),
              (std::vector<TrackingPolicy>{{"other", false}, {"root", true}}));
    EXPECT_EQ(ids(answer), (std::vector<std::string>{"gone", "kept"}));
    for (const auto& file : answer.files) {
        if (file.resource_id == "gone") {
            ASSERT_TRUE(file.error);
            EXPECT_EQ(file.error->code, "identity_unconfirmed");
        } else {
            EXPECT_EQ(file.name, "kept.txt");
            EXPECT_FALSE(file.error);
        }
        EXPECT_FALSE(file.established);
    }
}

TEST_F(TrackingStatusTest, AskingChangesNeitherTheLibraryNorAnyFile) {
    enable_tracking();
    const std::string unbound = add_document("d1", "a.txt");
    bound_document("d2", "b.txt");
    const std::string before = snapshot();
    status();
    EXPECT_EQ(snapshot(), before);
    // Size 0 asks only whether the attribute is there. ENODATA tells that the file exists but
    // carries no object id, so asking did not bind d1; a missing file would give ENOENT.
    EXPECT_EQ(::getxattr(unbound.c_str(), testing::kObjectIdAttribute, nullptr, 0), -1);
    EXPECT_EQ(errno, ENODATA);
}

TEST_F(TrackingStatusTest, APoisonedStoreLockIsAContinuityConflict) {
    enable_tracking();
    store().locks.poison_store_lock();
    const auto answer = document_tracking_status(store());
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().code, "continuity_conflict");
    EXPECT_EQ(answer.error().message, "文档绑定冲突，请确认原件");
}

class DocumentStateTest;

// Each case starts from a tracked document "d1" at docs/doc.txt, bound or not as the case says,
// and prepares what it shows.
struct DocumentStateCase {
    std::string name;
    bool bound;
    std::function<void(DocumentStateTest&, const std::string& document)> prepare;
    bool established;
    std::string code;  // of the document's error; empty for none
};

void PrintTo(const DocumentStateCase& c, std::ostream* out) {
    *out << c.name;
}

class DocumentStateTest : public ContinuityFixture,
                          public ::testing::WithParamInterface<DocumentStateCase> {
  public:
    using ContinuityFixture::markers_;
    using LibraryFixture::sql;
};

TEST_P(DocumentStateTest, ListsTheDocumentWithItsState) {
    const DocumentStateCase& c = GetParam();
    enable_tracking();
    const std::string document = add_document("d1", "doc.txt");
    // Binding comes before prepare, since cases then replace the bound file or alter the anchor
    // row that binding wrote.
    if (c.bound)
        bind("d1");
    c.prepare(*this, document);
    const auto answer = document_tracking_status(store());
    ASSERT_TRUE(answer) << answer.error().code;
    ASSERT_EQ(answer->files.size(), 1U);
    const TrackedDocument& file = answer->files[0];
    EXPECT_EQ(file.resource_id, "d1");
    EXPECT_EQ(file.established, c.established);
    EXPECT_EQ(file.error ? file.error->code : "", c.code);
    if (c.code == "tracking_unsupported") {
        EXPECT_EQ(file.error->message_en,
                  "Document tracking requires a file system with extended attributes.");
    }
}

void stored_failure(DocumentStateTest& t, const std::string& json) {
    t.sql("INSERT INTO document_tracking_failures VALUES('d1',?)", json);
}

const DocumentStateCase kDocumentStateCases[] = {
    {"bound and matching", true, [](DocumentStateTest&, const std::string&) {}, true, ""},
    {"not yet bound, file unchanged", false, [](DocumentStateTest&, const std::string&) {}, false,
     ""},
    {"replaced by a save that kept the object id, not handed off yet", true,
     [](DocumentStateTest&, const std::string& d) { testing::save_replacing(d, "v2", true); },
     false, "continuity_conflict"},
    {"replaced by a save that dropped the object id", true,
     [](DocumentStateTest&, const std::string& d) { testing::save_replacing(d, "v2", false); },
     false, "continuity_conflict"},
    {"not yet bound and replaced", false,
     [](DocumentStateTest&, const std::string& d) { testing::save_replacing(d, "v2", false); },
     false, "continuity_conflict"},
    {"an anchor row naming another object id", true,
     [](DocumentStateTest& t, const std::string&) {
         // Only the row changes; the file keeps its identity and its object id, so the conflict
         // shows that row and file are compared.
         t.sql("UPDATE document_anchors SET anchor=zeroblob(16)");
     },
     false, "continuity_conflict"},
    {"an anchor bound for an identity the resource no longer has", true,
     [](DocumentStateTest& t, const std::string&) {
         // The object id still matches here; the identity kept at binding time must agree too.
         t.sql("UPDATE document_anchors SET bound_identity='win:1:[1]:1'");
     },
     false, "continuity_conflict"},
    {"a stored binding failure wins over a passing live check", true,
     [](DocumentStateTest& t, const std::string&) {
         // Without this row the document would be established, as in the first case; the stored
         // error is reported instead.
         stored_failure(t, records::write_app_error_json(tracking_unsupported_error()));
     },
     false, "tracking_unsupported"},
    {"a stored failure that is no error JSON is ignored", true,
     [](DocumentStateTest& t, const std::string&) {
         // A whole object followed by extra text is not valid JSON, so the row is skipped and the
         // live check decides: established, no error.
         stored_failure(t, R"({"code":"x","message":"y"} trailing)");
     },
     true, ""},
    {"the file gone", true, [](DocumentStateTest&, const std::string& d) { fs::remove(d); }, false,
     "identity_unconfirmed"},
    {"a folder where the file was", false,
     [](DocumentStateTest&, const std::string& d) {
         // Something stands at the path but it is no regular file, so the answer is the one for a
         // missing file, not a conflict.
         fs::remove(d);
         fs::create_directory(d);
     },
     false, "identity_unconfirmed"},
    {"a resource without identity", false,
     [](DocumentStateTest& t, const std::string&) {
         // The file is there, but the row has nothing to compare it with, which counts as a
         // conflict and not as an unconfirmed identity.
         t.sql("UPDATE resources SET identity=NULL WHERE id='d1'");
     },
     false, "continuity_conflict"},
    {"a file system without user attributes", false,
     [](DocumentStateTest& t, const std::string& d) {
         // The scripted marker answers for this path, so the case does not depend on what the file
         // system under the test supports.
         auto marker = testing::ScriptedMarkers::file(1);
         marker.object_id_state = platform::ObjectIdState::unsupported;
         t.markers_.script(d, marker);
     },
     false, "tracking_unsupported"},
};

INSTANTIATE_TEST_SUITE_P(Cases, DocumentStateTest, ::testing::ValuesIn(kDocumentStateCases));

}  // namespace
}  // namespace ferncrest::core
