/*
 * Checks the Linux file system service against real entries: canonical paths, metadata, identity,
 * reading a file's first bytes, and making, renaming and removing. The fixture's tests build what
 * they need in a temporary folder and compare the service's answers with known values, with a
 * direct stat, or with another of its methods that must agree. Failures come back as values with
 * an error kind, which the tests inspect instead of catching exceptions. The last test does
 * without the fixture and looks at the set of services, its clock and its id generator.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/file_system.h"
#include "platform/services.h"
#include "tests/support/temp_dir.h"

namespace ferncrest::platform {
namespace {

namespace fs = std::filesystem;

class LinuxFileSystemTest : public ::testing::Test {
  protected:
    const FileSystem& system_ = system_file_system();
    ferncrest::testing::TempDir dir_;

    std::string make_file(const std::string& name, const std::string& content) {
        std::string path = dir_.file(name);
        std::ofstream(path) << content;
        return path;
    }
    std::string make_folder(const std::string& name) {
        std::string path = dir_.file(name);
        fs::create_directories(path);
        return path;
    }
};

TEST_F(LinuxFileSystemTest, CanonicalPathResolvesLinksAndDots) {
    // The temporary folder may itself be reached through a link, so expected paths are built on
    // its canonical form and not on the path as given.
    const std::string root = system_.canonical_path(dir_.path().string()).value();
    make_folder("real/inner");
    fs::create_directory_symlink(dir_.path() / "real", dir_.path() / "link");

    EXPECT_EQ(system_.canonical_path(dir_.file("link/inner")).value(), root + "/real/inner");
    EXPECT_EQ(system_.canonical_path(dir_.file("real/inner/../inner/.")).value(),
              root + "/real/inner");
    EXPECT_EQ(system_.canonical_path(dir_.file("real//inner/")).value(), root + "/real/inner");

    const auto missing = system_.canonical_path(dir_.file("nothing"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, FsErrorKind::not_found);
}

TEST_F(LinuxFileSystemTest, CanonicalPathRefusesInvalidUtf8) {
    const std::string bad_name = "bad\xFF";
    ASSERT_EQ(::mkdir(dir_.file(bad_name).c_str(), 0700), 0);
    // Asking by the invalid name, and asking through a link whose own name is valid.
    fs::create_directory_symlink(dir_.file(bad_name), dir_.path() / "good");
    // The second path is valid as asked, but resolves to a name that is not. Checking the input
    // alone would let it through, so the result has to be checked too.
    for (const std::string& path : {dir_.file(bad_name), dir_.file("good")}) {
        const auto result = system_.canonical_path(path);
        ASSERT_FALSE(result) << path;
        EXPECT_EQ(result.error().kind, FsErrorKind::invalid_name);
    }
    const auto with_nul = system_.canonical_path(std::string("a\0b", 3));
    ASSERT_FALSE(with_nul);
    EXPECT_EQ(with_nul.error().kind, FsErrorKind::invalid_name);
}

// One look at an entry answers as canonical_path, metadata without following a link and identity
// would, for a path that is its own canonical form, and tells that any other path is not.
TEST_F(LinuxFileSystemTest, CanonicalEntryReadsAnEntryAtItsCanonicalPathInOneLook) {
    const std::string root = system_.canonical_path(dir_.path().string()).value();
    make_folder("real/inner");
    make_file("real/inner/a.txt", "hello");
    fs::create_directory_symlink(dir_.path() / "real", dir_.path() / "link");
    fs::create_symlink(dir_.path() / "real/inner/a.txt", dir_.path() / "real/inner/alias");

    // (Repeated or trailing separators make no difference, as they do not to path components.)
    for (const std::string& path : {root + "/real/inner/a.txt", root + "/real/inner", root,
                                    root + "/real//inner", root + "/real/inner/"}) {
        SCOPED_TRACE(path);
        const auto entry = system_.canonical_entry(path);
        // The answer has two layers: the outer one fails on an error, the inner one is empty when
        // the path exists but is not canonical. Both must be filled here.
        ASSERT_TRUE(entry && *entry);
        const auto metadata = system_.metadata(path, LinkMode::no_follow).value();
        EXPECT_EQ((*entry)->metadata.size, metadata.size);
        EXPECT_EQ((*entry)->metadata.modified.seconds, metadata.modified.seconds);
        EXPECT_EQ((*entry)->metadata.modified.nanoseconds, metadata.modified.nanoseconds);
        EXPECT_EQ((*entry)->metadata.is_directory, metadata.is_directory);
        EXPECT_EQ((*entry)->metadata.is_regular, metadata.is_regular);
        const auto identity = system_.identity(path);
        // A file system may be unable to give an identity. Then both methods must say so, and the
        // parts below are not compared.
        ASSERT_EQ((*entry)->identity.has_value(), identity.has_value());
        if (identity) {
            EXPECT_EQ((*entry)->identity->file_id, identity->file_id);
            EXPECT_EQ((*entry)->identity->volume, identity->volume);
            EXPECT_EQ((*entry)->identity->creation_ticks, identity->creation_ticks);
        }
    }
    // A link on the way, a link at the end, and dots: the path is not its canonical form.
    for (const std::string& path : {root + "/link/inner/a.txt", root + "/real/inner/alias",
                                    root + "/real/inner/../inner", root + "/real/./inner"}) {
        SCOPED_TRACE(path);
        const auto entry = system_.canonical_entry(path);
        // Not being canonical is no error: the call succeeds with an empty inner value, so a
        // caller can fall back to canonical_path.
        ASSERT_TRUE(entry);
        EXPECT_FALSE(*entry);
    }
    const auto missing = system_.canonical_entry(root + "/real/nothing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, FsErrorKind::not_found);
    // Nothing of this name was created, yet the answer is invalid_name and not not_found: the bad
    // name takes precedence.
    const auto invalid = system_.canonical_entry(root + "/bad\xFF");
    ASSERT_FALSE(invalid);
    EXPECT_EQ(invalid.error().kind, FsErrorKind::invalid_name);
}

TEST_F(LinuxFileSystemTest, MetadataWithAndWithoutFollowingLinks) {
    const std::string file = make_file("a.txt", "hello");
    const timespec times[2] = {{0, UTIME_OMIT}, {1'700'000'000, 123'456'789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    make_folder("folder");
    fs::create_directory_symlink(dir_.path() / "folder", dir_.path() / "folder-link");
    fs::create_symlink(file, dir_.path() / "file-link");

    const auto plain = system_.metadata(file, LinkMode::no_follow).value();
    EXPECT_EQ(plain.size, 5u);
    EXPECT_TRUE(plain.is_regular);
    EXPECT_FALSE(plain.is_directory || plain.is_link);
    EXPECT_EQ(plain.modified.seconds, 1'700'000'000);
    EXPECT_EQ(plain.modified.nanoseconds, 123'456'789);

    struct Case {
        const char* name;
        LinkMode mode;
        bool directory, regular, link;
    };
    // With follow the flags describe the target, with no_follow the link itself, so a link to a
    // folder is not also counted as a directory. One flag is set in each case.
    for (const auto& c : {Case{"folder", LinkMode::no_follow, true, false, false},
                          Case{"folder-link", LinkMode::follow, true, false, false},
                          Case{"folder-link", LinkMode::no_follow, false, false, true},
                          Case{"file-link", LinkMode::follow, false, true, false},
                          Case{"file-link", LinkMode::no_follow, false, false, true}}) {
        const auto meta = system_.metadata(dir_.file(c.name), c.mode);
        ASSERT_TRUE(meta) << c.name;
        EXPECT_EQ(meta->is_directory, c.directory) << c.name;
        EXPECT_EQ(meta->is_regular, c.regular) << c.name;
        EXPECT_EQ(meta->is_link, c.link) << c.name;
    }
    EXPECT_EQ(system_.metadata(dir_.file("none"), LinkMode::follow).error().kind,
              FsErrorKind::not_found);
}

TEST_F(LinuxFileSystemTest, IdentityPartsComeFromInodeVolumeAndBirthTime) {
    const std::string folder = make_folder("folder");
    const std::string file = make_file("a.txt", "x");
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);

    const auto first = system_.identity(folder);
    ASSERT_TRUE(first) << "the test folder's file system must give birth times";
    const auto second = system_.identity(folder);
    ASSERT_TRUE(second);
    EXPECT_EQ(first->volume, second->volume);
    EXPECT_EQ(first->file_id, second->file_id);
    EXPECT_EQ(first->creation_ticks, second->creation_ticks);

    // Puts the inode number back together from the first eight bytes, lowest byte first. For inode
    // 258, byte 0 is 2 and byte 1 is 1; the loop runs down from byte 7, reaches 1, then shifts and
    // adds to get 256 + 2.
    uint64_t inode = 0;
    for (int i = 7; i >= 0; --i)
        inode = (inode << 8) | first->file_id[static_cast<size_t>(i)];
    EXPECT_EQ(inode, static_cast<uint64_t>(st.st_ino));
    // The inode fills half of the 16-byte id. The rest must be zero, or equal files would compare
    // as different.
    for (size_t i = 8; i < 16; ++i)
        EXPECT_EQ(first->file_id[i], 0) << i;
    EXPECT_NE(first->volume, 0u);

    // Birth time in 1601 ticks: after 2020-01-01 (132223104000000000) for a folder made now.
    EXPECT_GT(first->creation_ticks, 132'223'104'000'000'000);

    // A file of the same volume has its own id; a link to it has the file's identity.
    fs::create_symlink(file, dir_.path() / "link");
    const auto of_file = system_.identity(file).value();
    // identity() follows a link at the end of the path, unlike metadata() with no_follow.
    const auto of_link = system_.identity(dir_.file("link")).value();
    EXPECT_EQ(of_file.volume, first->volume);
    EXPECT_NE(of_file.file_id, first->file_id);
    EXPECT_EQ(of_link.file_id, of_file.file_id);
    EXPECT_EQ(of_link.creation_ticks, of_file.creation_ticks);

    const auto missing = system_.identity(dir_.file("none"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, FsErrorKind::not_found);
}

// The first bytes of a regular file (through a link too); a folder or a named pipe is refused at
// once, never waited on.
TEST_F(LinuxFileSystemTest, ReadPrefixReadsOnlyRegularFilesAndNeverWaits) {
    // 300 bytes and the 4 of tail make 304. A limit of 100 cuts the content short, while a limit
    // of 1000 returns all 304 without an error.
    const std::string file = make_file("a.bin", std::string(300, 'x') + "tail");
    fs::create_symlink(file, dir_.path() / "link");
    make_folder("folder");
    ASSERT_EQ(::mkfifo(dir_.file("pipe").c_str(), 0600), 0);

    EXPECT_EQ(system_.read_prefix(file, 100).value(), std::string(100, 'x'));
    EXPECT_EQ(system_.read_prefix(dir_.file("link"), 1000).value().size(), 304u);
    EXPECT_EQ(system_.read_prefix(make_file("empty", ""), 100).value(), "");
    struct Case {
        const char* name;
        FsErrorKind kind;
    };
    // The pipe has no writer, so an ordinary blocking open for reading would hang the test. A
    // folder gets the same wrong_type answer, and a missing name stays distinct from both.
    for (const auto& c :
         {Case{"folder", FsErrorKind::wrong_type}, Case{"pipe", FsErrorKind::wrong_type},
          Case{"none", FsErrorKind::not_found}}) {
        const auto read = system_.read_prefix(dir_.file(c.name), 100);
        ASSERT_FALSE(read) << c.name;
        EXPECT_EQ(read.error().kind, c.kind) << c.name;
    }
}

TEST_F(LinuxFileSystemTest, FoldersRenamesAndRemovals) {
    const std::string deep = dir_.file("a/b/c");
    ASSERT_TRUE(system_.create_directories(deep));
    EXPECT_TRUE(fs::is_directory(deep));
    EXPECT_TRUE(system_.create_directories(deep));  // already there
    const std::string plain = make_file("plain", "x");
    // plain is a file, so no folder can be made below it.
    EXPECT_FALSE(system_.create_directories(plain + "/sub"));

    const std::string target = make_file("target", "old");
    ASSERT_TRUE(system_.rename(make_file("source", "new"), target));  // replaces the target
    EXPECT_EQ(system_.read_prefix(target, 10).value(), "new");
    EXPECT_FALSE(fs::exists(dir_.file("source")));
    // The first rename used up the source, so repeating it must fail and leave the target as it
    // is.
    EXPECT_EQ(system_.rename(dir_.file("source"), target).error().kind, FsErrorKind::not_found);

    ASSERT_TRUE(system_.remove_file(target));
    EXPECT_FALSE(fs::exists(target));
    EXPECT_TRUE(system_.remove_file(target));  // nothing there is fine
    // The folder is empty, so a removal that also handled folders would succeed here and be
    // noticed.
    EXPECT_FALSE(system_.remove_file(deep));   // never a folder
    EXPECT_TRUE(fs::is_directory(deep));
}

TEST(SystemServices, ClockAndIds) {
    const Services& system = system_services();
    // Addresses are compared, so the set must refer to the very objects the single functions
    // return, not to copies.
    EXPECT_EQ(&system.files, &system_file_system());
    EXPECT_EQ(&system.walker, &system_directory_walker());
    EXPECT_EQ(&system.markers, &system_document_markers());
    // In milliseconds since 1970 this bound falls in September 2020. A clock that answered in
    // seconds would give about a thousandth of that and fail.
    EXPECT_GT(system.clock.now_ms(), 1.6e12);
    const auto first = system.clock.monotonic_now();
    // Two readings in quick succession may be equal, so the clock is required not to go back
    // rather than to advance.
    EXPECT_GE(system.clock.monotonic_now(), first);
    const std::string id = system.ids.new_uuid();
    // 32 hex digits and 4 hyphens. The length is asserted first because the next check indexes
    // into the string.
    ASSERT_EQ(id.size(), 36u);
    // The groups before it take 8 and 4 digits with a hyphen after each, so index 14 starts the
    // third group. That digit is the version, and 4 means a random UUID.
    EXPECT_EQ(id[14], '4');
    EXPECT_NE(system.ids.new_uuid(), id);
}

}  // namespace
}  // namespace ferncrest::platform
