/*
 * Checks the text form of a file's identity, the errors given when it can't be read, and the
 * conversion of a modified time to whole milliseconds. Formatting and time conversion run on fixed
 * values. Reading runs on a real temporary folder for success and a missing path, and on a fake
 * file system for chosen error kinds.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "core/store/file_identity.h"
#include "tests/support/fake_file_system.h"
#include "tests/support/temp_dir.h"

namespace ferncrest::core {
namespace {

using platform::FileIdentityParts;

FileIdentityParts parts(uint64_t volume, std::array<uint8_t, 16> id, int64_t ticks) {
    FileIdentityParts p;
    p.volume = volume;
    p.file_id = id;
    p.creation_ticks = ticks;
    return p;
}

TEST(FileIdentity, FormatsVolumeBytesAndCreationTime) {
    struct Case {
        FileIdentityParts parts;
        const char* text;
    };
    // The volume and the ticks are written in decimal and the sixteen bytes in hex without a
    // leading zero, so 0x05 gives "5" and 0x0a gives "a". Bytes left out of an initializer are
    // zero. The last case holds the largest 64-bit volume and negative ticks.
    const Case cases[] = {
        {parts(905, {0x8c, 0x3e, 0x01, 0, 0, 0, 0x05, 0}, 861),
         "win:905:[8c, 3e, 1, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0]:861"},
        {parts(0, {}, 0), "win:0:[0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]:0"},
        {parts(18446744073709551615u,
               {0xff, 0x10, 0x0a, 0xa0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01}, -5),
         "win:18446744073709551615:[ff, 10, a, a0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1]:-5"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_file_identity(c.parts), c.text);
    }
}

TEST(FileIdentity, RealFolderGivesTheSameTextOnEveryCall) {
    ferncrest::testing::TempDir dir;
    const std::string folder = dir.file("folder");
    std::filesystem::create_directory(folder);
    const auto first = read_file_identity(platform::system_file_system(), folder);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->rfind("win:", 0), 0u);
    EXPECT_EQ(read_file_identity(platform::system_file_system(), folder).value(), *first);
    // A trailing slash must not change the identity, while the parent folder below must give
    // another one.
    EXPECT_EQ(read_file_identity(platform::system_file_system(), folder + "/").value(), *first);
    EXPECT_NE(read_file_identity(platform::system_file_system(), dir.path().string()).value(),
              *first);
}

TEST(FileIdentity, FailuresGiveTheirOwnErrors) {
    const AppError unreadable = AppError::make("resource_unavailable", "无法读取文件身份",
                                               "The file identity could not be read.");
    const AppError unconfirmed =
        AppError::make("identity_unconfirmed", "当前文件系统身份尚不可用",
                       "File identity is not available on this file system.");

    ferncrest::testing::TempDir dir;
    EXPECT_EQ(read_file_identity(platform::system_file_system(), dir.file("missing")).error(),
              unreadable);

    ferncrest::testing::FakeFileSystem fake;
    // Only `not_supported` gets the "unconfirmed" error; the other two kinds share the error of a
    // missing file.
    for (const auto& [kind, expected] :
         {std::pair{platform::FsErrorKind::not_supported, unconfirmed},
          std::pair{platform::FsErrorKind::access_denied, unreadable},
          std::pair{platform::FsErrorKind::other, unreadable}}) {
        testing::FakeFileSystem::Entry entry;
        entry.identity = Unexpected<platform::FsError>{platform::FsError{kind, 0}};
        fake.add("/x", entry);
        EXPECT_EQ(read_file_identity(fake, "/x").error(), expected);
    }
}

TEST(FileIdentity, ModifiedMsDropsFractionsAndClampsBefore1970) {
    struct Case {
        int64_t seconds, nanoseconds;
        double ms;
    };
    // 1 s and 999,999 ns are 1000.999999 ms and give 1000. -1 s and 500,000,000 ns are -500 ms and
    // give 0. The results are whole numbers small enough for a double to hold exactly, so plain
    // equality works.
    for (const auto& c : {Case{0, 0, 0}, Case{0, 999'999, 0}, Case{1, 999'999, 1000},
                          Case{1'700'000'000, 123'456'789, 1'700'000'000'123.0},
                          Case{-1, 500'000'000, 0}, Case{-11'644'473'600, 0, 0}}) {
        platform::FileMetadata metadata;
        metadata.modified = {c.seconds, c.nanoseconds};
        EXPECT_EQ(modified_ms(metadata), c.ms) << c.seconds << "." << c.nanoseconds;
    }
}

}  // namespace
}  // namespace ferncrest::core
