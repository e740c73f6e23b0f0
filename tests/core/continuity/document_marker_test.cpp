/*
 * Checks how a document marker is read from a file, created on request and compared again later.
 * Most tests write real files in the fixture's folder, set their times and read them through
 * read_document_marker, so that identity, size, time and the object id attribute come from the
 * file system. States that are hard to produce there are scripted into the fixture's markers
 * instead. The recheck tests read a marker first, change the file, and then hand the earlier
 * marker to recheck_document_marker, so the order of those steps matters.
 */
#include "core/continuity/document_marker.h"

#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "core/store/file_identity.h"
#include "tests/core/continuity/continuity_fixture.h"
#include "tests/support/scripted_markers.h"

namespace ferncrest::core {
namespace {

namespace fs = std::filesystem;
using testing::ContinuityFixture;
using testing::identity_of;

class DocumentMarkerTest : public ContinuityFixture {
  protected:
    const platform::DocumentMarkers& markers() { return store().platform().markers; }
    // A failed read is recorded without stopping the test, and an empty marker is returned, so
    // later comparisons in the same test may fail as a consequence of the first.
    DocumentMarker read(const std::string& path, bool create) {
        auto marker = read_document_marker(markers(), path, create);
        EXPECT_TRUE(marker) << marker.error().code;
        return marker ? *marker : DocumentMarker{};
    }
    std::string failure(const std::string& path, bool create) {
        const auto marker = read_document_marker(markers(), path, create);
        return marker ? std::string("ok") : marker.error().code;
    }
};

TEST_F(DocumentMarkerTest, ReadsTheFileAndCreatesItsObjectIdOnlyWhenAsked) {
    const std::string path = doc("a.txt");
    testing::write(path, "12345");
    testing::touch(path, 1'700'000'000);

    const DocumentMarker plain = read(path, false);
    EXPECT_EQ(plain.identity, identity_of(path));
    // The prefix is the identity up to, but not including, its last colon.
    EXPECT_EQ(plain.identity_prefix, plain.identity.substr(0, plain.identity.rfind(':')));
    // rfind with position 0 can match only at the start, so this is a starts-with check.
    EXPECT_EQ(plain.identity_prefix.rfind("win:" + std::to_string(plain.volume) + ":[", 0), 0U);
    EXPECT_EQ(plain.size, 5U);
    // File times are set in seconds and reported in milliseconds: 1'700'000'000 becomes
    // 1'700'000'000'000.
    EXPECT_EQ(plain.modified_at, 1'700'000'000'000);
    EXPECT_FALSE(plain.present);
    // A null buffer of size 0 asks only for the attribute's length. The result -1 shows that a
    // read without creation left no attribute on the file.
    EXPECT_EQ(::getxattr(path.c_str(), testing::kObjectIdAttribute, nullptr, 0), -1);

    const DocumentMarker created = read(path, true);
    EXPECT_TRUE(created.present);
    EXPECT_EQ(created.identity, plain.identity);
    // Reading again without creation gives the same anchor, which proves that the object id was
    // stored on the file and not just returned.
    EXPECT_EQ(read(path, false).anchor, created.anchor);
    // Asking for creation when an id exists must reuse it; a fresh id would break the link to
    // markers recorded earlier.
    EXPECT_TRUE(same_marker(read(path, true), created));
    EXPECT_EQ(anchor_blob(created).size(), 16U);
    EXPECT_EQ(volume_text(created), std::to_string(created.volume));
}

TEST_F(DocumentMarkerTest, ASafeSaveKeepingTheAttributeKeepsTheAnchorUnderANewIdentity) {
    const std::string path = doc("a.txt");
    testing::write(path, "first");
    const DocumentMarker before = read(path, true);
    // The last argument carries the object id attribute over to the replacing file. The anchor
    // therefore survives while the identity, and even its prefix, changes on the same volume.
    testing::save_replacing(path, "second", true);
    const DocumentMarker after = read(path, false);
    EXPECT_NE(after.identity, before.identity);
    EXPECT_NE(after.identity_prefix, before.identity_prefix);
    EXPECT_EQ(after.volume, before.volume);
    EXPECT_TRUE(after.present);
    EXPECT_EQ(after.anchor, before.anchor);
}

TEST_F(DocumentMarkerTest, ATimeBefore1970IsNegative) {
    const std::string path = doc("old.txt");
    testing::write(path, "x");
    // One day before the epoch: -86'400 seconds must come back as -86'400'000 milliseconds, with
    // the sign kept.
    testing::touch(path, -86'400);
    EXPECT_EQ(read(path, false).modified_at, -86'400'000);
}

// Declared ahead because the case struct takes a reference to the test class, which in turn needs
// the complete struct as its parameter type.
class MarkerRefusalTest;

// Each case makes the entry at docs/entry and names the code of reading it (with and without
// creation alike).
struct MarkerRefusalCase {
    std::string name;
    std::function<void(MarkerRefusalTest&, const std::string& path)> make;
    std::string code;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the
// struct's bytes.
void PrintTo(const MarkerRefusalCase& c, std::ostream* out) {
    *out << c.name;
}

// The using declarations make these fixture members public, so the case lambdas, which are not
// members, can reach them.
class MarkerRefusalTest : public DocumentMarkerTest,
                          public ::testing::WithParamInterface<MarkerRefusalCase> {
  public:
    using ContinuityFixture::doc;
    using ContinuityFixture::markers_;
};

TEST_P(MarkerRefusalTest, RefusesWithoutChangingTheFile) {
    const std::string path = doc("entry");
    GetParam().make(*this, path);
    EXPECT_EQ(failure(path, false), GetParam().code);
    EXPECT_EQ(failure(path, true), GetParam().code);
    // lgetxattr does not follow links, so for the symbolic link this looks at the link itself. It
    // also gives -1 where no entry exists on disk, as in the scripted cases.
    EXPECT_EQ(::lgetxattr(path.c_str(), testing::kObjectIdAttribute, nullptr, 0), -1);
}

const MarkerRefusalCase kMarkerRefusalCases[] = {
    {"a folder", [](MarkerRefusalTest&, const std::string& p) { fs::create_directory(p); },
     "identity_unconfirmed"},
    {"a symbolic link to a file",
     [](MarkerRefusalTest& t, const std::string& p) {
         testing::write(t.doc("target.txt"), "x");
         fs::create_symlink(t.doc("target.txt"), p);
     },
     "identity_unconfirmed"},
    {"a file with two hard links",
     [](MarkerRefusalTest& t, const std::string& p) {
         // Both names lead to one file, whose link count becomes 2, so a path no longer stands for
         // exactly one document.
         testing::write(p, "x");
         fs::create_hard_link(p, t.doc("second"));
     },
     "identity_unconfirmed"},
    {"nothing at the path", [](MarkerRefusalTest&, const std::string&) {}, "identity_unconfirmed"},
    {"a file system without user attributes",
     [](MarkerRefusalTest& t, const std::string& p) {
         auto marker = testing::ScriptedMarkers::file(3);
         marker.object_id_state = platform::ObjectIdState::unsupported;
         t.markers_.script(p, marker);
     },
     "tracking_unsupported"},
    {"a marker attribute of the wrong length",
     [](MarkerRefusalTest& t, const std::string& p) {
         auto marker = testing::ScriptedMarkers::file(3);
         marker.object_id_state = platform::ObjectIdState::wrong_size;
         t.markers_.script(p, marker);
     },
     "identity_unconfirmed"},
};

INSTANTIATE_TEST_SUITE_P(Cases, MarkerRefusalTest, ::testing::ValuesIn(kMarkerRefusalCases));

TEST_F(DocumentMarkerTest, MarkerErrorsSayWhatHappened) {
    const auto missing = read_document_marker(markers(), doc("missing"), false);
    ASSERT_FALSE(missing);
    // The number in the message is the system's error code; 2 is ENOENT, as nothing exists at that
    // path.
    EXPECT_EQ(missing.error().message, "无法确认文件身份或追踪标记（系统错误2）");
    EXPECT_EQ(missing.error().message_en,
              "The file identity or tracking marker could not be confirmed.");
    auto marker = testing::ScriptedMarkers::file(3);
    marker.object_id_state = platform::ObjectIdState::unsupported;
    // No file is created at this path; the answer comes from the script alone.
    markers_.script(doc("fat"), marker);
    const auto unsupported = read_document_marker(markers(), doc("fat"), false);
    ASSERT_FALSE(unsupported);
    EXPECT_EQ(unsupported.error().message, "文档追踪需要支持扩展属性的文件系统");
    EXPECT_EQ(unsupported.error().message_en,
              "Document tracking requires a file system with extended attributes.");
}

class RecheckTest;

// Each case changes the file docs/a.txt (given an object id) after its marker was read.
struct RecheckCase {
    std::string name;
    std::function<void(RecheckTest&, const std::string& path)> change;
    std::string code;  // empty: the recheck passes
};

void PrintTo(const RecheckCase& c, std::ostream* out) {
    *out << c.name;
}

class RecheckTest : public DocumentMarkerTest, public ::testing::WithParamInterface<RecheckCase> {
  public:
    using ContinuityFixture::doc;
};

TEST_P(RecheckTest, InsistsNothingChanged) {
    const std::string path = doc("a.txt");
    testing::write(path, "first");
    // The time is fixed so that a case can restore exactly this value and leave another property
    // as the only difference.
    testing::touch(path, 1'600'000'000);
    const DocumentMarker earlier = read(path, true);
    GetParam().change(*this, path);
    const Status recheck = recheck_document_marker(markers(), path, earlier);
    // Success is turned into an empty string, which matches the cases whose code is empty.
    EXPECT_EQ(recheck ? std::string() : recheck.error().code, GetParam().code);
}

// Each conflict case isolates one property: time, size, identity or the object id. Renaming away
// and back alters none of them, so it passes. A missing file fails in the reading, before there is
// anything to compare, hence its different code.
const RecheckCase kRecheckCases[] = {
    {"nothing", [](RecheckTest&, const std::string&) {}, ""},
    {"the same file renamed away and back",
     [](RecheckTest& t, const std::string& p) {
         fs::rename(p, t.doc("b.txt"));
         fs::rename(t.doc("b.txt"), p);
     },
     ""},
    {"touched", [](RecheckTest&, const std::string& p) { testing::touch(p, 1'600'000'001); },
     "continuity_conflict"},
    {"grown",
     [](RecheckTest&, const std::string& p) {
         // The temporary stream closes at the end of this statement, so the text is on disk before
         // the time is put back. Only the size then differs, 9 bytes instead of 5.
         std::ofstream(p, std::ios::app) << "more";
         testing::touch(p, 1'600'000'000);
     },
     "continuity_conflict"},
    {"renamed over, object id and time kept",
     [](RecheckTest&, const std::string& p) {
         // Same text, same length, same object id and, after the next line, the same time: only
         // the identity of the replacing file can reveal the change.
         testing::save_replacing(p, "first", true);
         testing::touch(p, 1'600'000'000);
     },
     "continuity_conflict"},
    {"object id removed",
     [](RecheckTest&, const std::string& p) {
         ::removexattr(p.c_str(), testing::kObjectIdAttribute);
     },
     "continuity_conflict"},
    {"gone", [](RecheckTest&, const std::string& p) { fs::remove(p); }, "identity_unconfirmed"},
};

INSTANTIATE_TEST_SUITE_P(Cases, RecheckTest, ::testing::ValuesIn(kRecheckCases));

}  // namespace
}  // namespace ferncrest::core
