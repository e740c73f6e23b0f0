/*
 * Checks how an object id is kept with a file as an extended attribute, and how reading a marker
 * describes the file. Tests make entries in a temporary folder and call the markers service in
 * read or create_absent mode, mostly through the read() and create() helpers. They look at the
 * attribute with system calls of their own, so the service is not its own witness. SetUp() runs
 * first and skips a test where the file system cannot store such attributes.
 */
#include "platform/document_marker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/file_access_override.h"
#include "tests/support/temp_dir.h"

namespace ferncrest::platform {
namespace {

namespace fs = std::filesystem;

// Spelled out here, so a change of the stored name, which would orphan ids already on disk, makes
// these tests fail.
constexpr const char* kAttribute = "user.ferncrest.object_id";

class DocumentMarkerTest : public ::testing::Test {
  protected:
    const DocumentMarkers& markers_ = system_document_markers();
    ferncrest::testing::TempDir dir_;

    void SetUp() override {
        const std::string probe = make_file("probe", "");
        // Just ENOTSUP leads to a skip. With another error the test goes on, and its own checks
        // report the trouble.
        if (::setxattr(probe.c_str(), "user.probe", "1", 1, 0) != 0 && errno == ENOTSUP) {
            GTEST_SKIP() << "the file system of " << dir_.path()
                         << " stores no user extended attributes; set TMPDIR to a folder on one "
                            "that does (ext4, xfs, btrfs)";
        }
    }

    std::string make_file(const std::string& name, const std::string& content) {
        std::ofstream(dir_.file(name)) << content;
        return dir_.file(name);
    }

    FileMarker read(const std::string& path, ObjectIdMode mode = ObjectIdMode::read) {
        const auto marker = markers_.read(path, mode);
        // An ASSERT cannot be used in a function that returns a value, so a failure is recorded
        // and an empty marker is handed back.
        EXPECT_TRUE(marker) << path << ": " << (marker ? 0 : marker.error().system_code);
        return marker ? *marker : FileMarker{};
    }
    ObjectId create(const std::string& path) {
        const FileMarker marker = read(path, ObjectIdMode::create_absent);
        EXPECT_EQ(marker.object_id_state, ObjectIdState::present) << path;
        return marker.object_id;
    }
    // Whether the file carries the attribute at all, asked without our code.
    static bool has_attribute(const std::string& path) {
        // With no buffer the call returns the value's length, and 0 is a valid length: an empty
        // attribute counts as present. A link is looked at itself, not followed.
        return ::lgetxattr(path.c_str(), kAttribute, nullptr, 0) >= 0;
    }
    static void run(const std::string& command) {
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
};

TEST_F(DocumentMarkerTest, ReadingDescribesTheFileAndChangesNothing) {
    const std::string file = make_file("报告.docx", "hello");
    const timespec times[2] = {{0, UTIME_OMIT}, {1'600'000'000, 5'000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);

    const FileMarker marker = read(file);
    EXPECT_EQ(marker.kind, EntryKind::file);
    EXPECT_EQ(marker.link_count, 1u);
    EXPECT_EQ(marker.size, 5u);
    EXPECT_EQ(marker.modified.seconds, 1'600'000'000);
    EXPECT_EQ(marker.modified.nanoseconds, 5'000);
    EXPECT_EQ(marker.object_id_state, ObjectIdState::absent);
    EXPECT_FALSE(has_attribute(file));

    // Both services must give the same identity, or an identity taken from one could not be
    // matched with the other's.
    const auto identity = system_file_system().identity(file);
    ASSERT_TRUE(identity);
    EXPECT_EQ(marker.identity.volume, identity->volume);
    EXPECT_EQ(marker.identity.file_id, identity->file_id);
    EXPECT_EQ(marker.identity.creation_ticks, identity->creation_ticks);
}

TEST_F(DocumentMarkerTest, CreatedObjectIdStaysAndIsNeverReplaced) {
    const std::string file = make_file("a.txt", "x");
    const ObjectId id = create(file);
    EXPECT_TRUE(has_attribute(file));
    EXPECT_EQ(read(file).object_id, id);
    EXPECT_EQ(read(file).object_id_state, ObjectIdState::present);
    EXPECT_EQ(create(file), id);
    EXPECT_NE(create(make_file("b.txt", "x")), id);
}

TEST_F(DocumentMarkerTest, CreatorsRacingAgreeOnOneObjectId) {
    const std::string file = make_file("shared.txt", "x");
    // Sized in advance, so each thread writes to an element of its own and no element moves while
    // the threads run.
    std::vector<ObjectId> ids(8);
    std::vector<std::thread> threads;
    threads.reserve(ids.size());
    for (ObjectId& id : ids) {
        threads.emplace_back(
            [&] { id = markers_.read(file, ObjectIdMode::create_absent)->object_id; });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const ObjectId& id : ids) {
        // A creator that loses the race must return the id that was stored, not the one it had
        // made itself.
        EXPECT_EQ(id, read(file).object_id);
    }
}

TEST_F(DocumentMarkerTest, WhatKeepsTheObjectIdAndWhatLosesIt) {
    struct Case {
        const char* what;
        const char* command;  // run in the test folder; moves or copies "doc.txt" to "out.txt"
        bool keeps;
        bool same_identity;
    };
    // An id follows the attribute, the identity follows the inode. A rename keeps both; cp -a
    // carries the attribute to a new inode, so two files then share one id; a plain cp loses both.
    const Case cases[] = {
        {"rename", "mv doc.txt out.txt", true, true},
        {"copy", "cp doc.txt out.txt", false, false},
        {"copy keeping attributes", "cp -a doc.txt out.txt", true, false},
        {"save through a new file that carries the attribute over",
         "cp --preserve=xattr doc.txt .doc.tmp && echo saved >> .doc.tmp && mv .doc.tmp doc.txt "
         "&& mv doc.txt out.txt",
         true, false},
        {"save through a new file without it",
         "echo saved > .doc.tmp && mv .doc.tmp doc.txt && mv doc.txt out.txt", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string doc = make_file("doc.txt", "content");
        const ObjectId id = create(doc);
        const FileMarker before = read(doc);
        run("cd '" + dir_.path().string() + "' && " + c.command);

        const FileMarker after = read(dir_.file("out.txt"));
        EXPECT_EQ(after.object_id_state, c.keeps ? ObjectIdState::present : ObjectIdState::absent);
        if (c.keeps) {
            EXPECT_EQ(after.object_id, id);
        }
        // In the copy and save cases the new file is made while doc.txt still exists, so it cannot
        // be given the same inode number.
        EXPECT_EQ(after.identity.file_id == before.identity.file_id, c.same_identity);
        EXPECT_EQ(after.identity.volume, before.identity.volume);
        // Both names are cleared, whichever the command left. Writing over a doc.txt that remained
        // would keep its attribute, and the next case would start with an old id.
        fs::remove(dir_.file("out.txt"));
        fs::remove(dir_.file("doc.txt"));
    }
}

TEST_F(DocumentMarkerTest, HardLinksFoldersLinksAndFifosAreDescribedButNeverMarked) {
    const std::string linked = make_file("linked.txt", "x");
    ASSERT_EQ(::link(linked.c_str(), dir_.file("second-name.txt").c_str()), 0);
    const std::string target = make_file("target.txt", "x");
    fs::create_symlink(target, dir_.path() / "link.txt");
    fs::create_directory(dir_.path() / "folder");
    ASSERT_EQ(::mkfifo(dir_.file("pipe").c_str(), 0600), 0);

    struct Case {
        std::string path;
        EntryKind kind;
        uint64_t links;
    };
    for (const Case& c :
         {Case{linked, EntryKind::file, 2}, Case{dir_.file("link.txt"), EntryKind::link, 1},
          Case{dir_.file("folder"), EntryKind::directory, 2},
          Case{dir_.file("pipe"), EntryKind::other, 1}}) {
        SCOPED_TRACE(c.path);
        // Creation is asked for on purpose: entries of these sorts must come back as not_read,
        // with no attribute written and no error.
        const FileMarker marker = read(c.path, ObjectIdMode::create_absent);
        EXPECT_EQ(marker.kind, c.kind);
        EXPECT_EQ(marker.link_count, c.links);
        EXPECT_EQ(marker.object_id_state, ObjectIdState::not_read);
        EXPECT_FALSE(has_attribute(c.path));
    }
    EXPECT_FALSE(has_attribute(target));  // the link was not followed
}

TEST_F(DocumentMarkerTest, AttributeOfAnotherSizeIsReportedAndKept) {
    // 15 and 17 lie on either side of 16, the length left out. Size 0 checks that an empty
    // attribute is not taken for an absent one, which create_absent would fill.
    for (const size_t size : {size_t{0}, size_t{8}, size_t{15}, size_t{17}, size_t{64}}) {
        SCOPED_TRACE(size);
        const std::string file = make_file("odd.txt", "x");
        const std::string value(size, 'v');
        ASSERT_EQ(::setxattr(file.c_str(), kAttribute, value.data(), value.size(), 0), 0);
        EXPECT_EQ(read(file).object_id_state, ObjectIdState::wrong_size);
        EXPECT_EQ(read(file, ObjectIdMode::create_absent).object_id_state,
                  ObjectIdState::wrong_size);
        EXPECT_EQ(::getxattr(file.c_str(), kAttribute, nullptr, 0), static_cast<ssize_t>(size));
        fs::remove(file);
    }
}

TEST_F(DocumentMarkerTest, FailuresCarryTheirKind) {
    EXPECT_EQ(markers_.read(dir_.file("missing"), ObjectIdMode::read).error().kind,
              FsErrorKind::not_found);
    // The explicit length keeps the NUL inside the string. A C string would end there, and the
    // call would ask about a instead.
    EXPECT_EQ(markers_.read(std::string("a\0b", 3), ObjectIdMode::read).error().kind,
              FsErrorKind::invalid_name);

    // A file its owner may not write cannot be given an object id, but can still be read.
    const std::string locked = make_file("read-only.txt", "x");
    ASSERT_EQ(::chmod(locked.c_str(), 0444), 0);
    // Stays in force to the end of the test, so the refused creation and the read after it run
    // with the same rights.
    const ferncrest::testing::WithoutFileAccessOverride no_override;
    const auto created = markers_.read(locked, ObjectIdMode::create_absent);
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error().kind, FsErrorKind::access_denied);
    // Besides being readable, the file must show no trace of the refused creation.
    EXPECT_EQ(read(locked).object_id_state, ObjectIdState::absent);
}

}  // namespace
}  // namespace ferncrest::platform
