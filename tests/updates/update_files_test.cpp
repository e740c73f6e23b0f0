// The updater's failure records and standard-error lines, package file names and bounded reads,
// the atomic store of cache files, and the automatic-download preference.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/temp_dir.h"
#include "tests/updates/update_test_support.h"
#include "updates/cache_files.h"
#include "updates/cache_io.h"
#include "updates/package_files.h"
#include "updates/preferences.h"
#include "updates/update_failures.h"

namespace ferncrest::updates {
namespace {

using ::testing::ElementsAre;
using testing::folder_names;
using ::testing::IsEmpty;
using testing::read_file;
using testing::RecordingEvents;
using testing::write_file;

// Covers the updater's helpers around its cache folder and its error output: escaping text for
// one-line records, naming and reading packages, atomic writes, and the automatic-download
// preference. Tests that touch the disk each work in their own TempDir and often check the
// folder's contents as well as the returned result. For the preference, init_updates reads the
// file into a status, set_update_automatic stores a change and then sends an event, and a second
// init_updates on the same folder plays the part of a restart.
TEST(UpdateFailures, LogSafeReplacesControlsAndBrokenText) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"plain text 中文", "plain text 中文"},
        {"line\nforged line", "line\\x0aforged line"},
        {"tab\tcr\rnul" + std::string(1, '\0') + "del\x7f", "tab\\x09cr\\x0dnul\\x00del\\x7f"},
        {"esc\x1b[31m", "esc\\x1b[31m"},
        {"c1\xc2\x85next", "c1\\u{0085}next"},
        {"sep\xe2\x80\xa8para\xe2\x80\xa9", "sep\\u{2028}para\\u{2029}"},
        {"bad\xff", "bad\xef\xbf\xbd"},
        {"back\\slash", "back\\\\slash"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(log_safe(c.in), c.out) << c.in;
    }
}

TEST(UpdateFailures, FailedErrorPrintsOneEscapedLine) {
    ::testing::internal::CaptureStderr();
    const core::AppError error = update_failed_error("server said \"no\"\nsecond line");
    const std::string printed = ::testing::internal::GetCapturedStderr();
    // Quotes stay as they are, and the line feed inside the detail is escaped, so the only real
    // one ends the record.
    EXPECT_EQ(printed, "更新检查或校验失败: server said \"no\"\\x0asecond line\n");
    // The returned error equals the general one: the server's detail goes to standard error and
    // not to the caller.
    EXPECT_EQ(error, update_failed());
    EXPECT_EQ(error.message_en,
              "Update checking or signature verification failed. Keep using this version and try "
              "again.");
    EXPECT_EQ(update_storage().code, "update_storage");
    EXPECT_EQ(update_unconfigured().message, "此版本尚未连接更新服务");
    EXPECT_EQ(update_busy().message_en, "An update operation is already running.");
}

TEST(PackageFiles, NameIsTheDigestOfVersionLineFeedSignature) {
    // The literal fixes the naming scheme. If the digest were taken over anything else, packages
    // already in a cache folder would no longer be found under their names.
    EXPECT_EQ(package_file_name("1.2.3", "abc"),
              "398f426a49213b5b91fc9ae0a51cddaead278bafac2153ee0895513e70b78d1a.package");
    EXPECT_EQ(package_file_name("1.2.3", "abc"), package_file_name("1.2.3", "abc"));
    EXPECT_NE(package_file_name("1.2.3", "abc"), package_file_name("1.2.3", "abd"));
    EXPECT_NE(package_file_name("1.2.3", "abc"), package_file_name("1.2.4", "abc"));
    // The path follows from the version and the signature alone, so the same release offered from
    // another address maps to the same file.
    UpdateRelease release{"1.2.3", std::nullopt, "https://x/p", "abc", nlohmann::json::object()};
    EXPECT_EQ(package_path("/cache", release),
              std::filesystem::path("/cache") / package_file_name("1.2.3", "abc"));
    // 64 hex digits plus the 8 characters of ".package".
    EXPECT_EQ(package_file_name("1.2.3", "abc").size(), 72U);
}

TEST(PackageFiles, StalePackageNames) {
    const std::string hex64(64, 'a');
    EXPECT_TRUE(is_package_file_name(hex64 + ".package"));
    // Upper-case digits count too; 32 and 32 make up the required 64.
    EXPECT_TRUE(is_package_file_name(std::string(32, 'F') + std::string(32, '0') + ".package"));
    EXPECT_FALSE(is_package_file_name(std::string(63, 'a') + ".package"));
    EXPECT_FALSE(is_package_file_name(std::string(65, 'a') + ".package"));
    // 63 digits and a "g" have the right length, so only the wrong character can cause the
    // refusal.
    EXPECT_FALSE(is_package_file_name(std::string(63, 'a') + "g.package"));
    EXPECT_FALSE(is_package_file_name(hex64 + ".packagex"));
    EXPECT_FALSE(is_package_file_name(hex64 + ".PACKAGE"));
    EXPECT_FALSE(is_package_file_name("ready.json"));
}

TEST(PackageFiles, ReadPackageBoundsTheSize) {
    ferncrest::testing::TempDir dir;
    const auto path = dir.path() / "p.package";
    EXPECT_EQ(read_package(path).error(), update_storage());  // missing

    // Five bytes put the limits 5 and 4 on either side of the boundary: the limit itself is still
    // allowed.
    write_file(path, "12345");
    EXPECT_EQ(*read_package(path, 5), "12345");  // exactly the limit
    EXPECT_EQ(read_package(path, 4).error(), update_storage());

    // One byte over the real limit: refused from the size alone (a sparse file; nothing read).
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(kPackageSizeLimit + 1)), 0);
    EXPECT_EQ(read_package(path).error(), update_storage());
}

TEST(CacheFiles, AtomicWriteReplacesWholeAndLeavesNoTemporary) {
    ferncrest::testing::TempDir dir;
    const auto target = dir.path() / "preferences.json";
    ASSERT_TRUE(write_json_atomic(target, R"({"automatic_download":true})"));
    ASSERT_TRUE(write_json_atomic(target, R"({"automatic_download":false})"));
    EXPECT_EQ(read_file(target), R"({"automatic_download":false})");
    // The match is on the full list of names, so a leftover temporary file would fail it. With two
    // names, further down, the order matters as well.
    EXPECT_THAT(folder_names(dir.path()), ElementsAre("preferences.json"));

    // A rename that fails (the target is a folder with something in it): the folder stays and no
    // temporary file is left.
    const auto blocked = dir.path() / "ready.json";
    std::filesystem::create_directories(blocked / "inside");
    EXPECT_EQ(write_json_atomic(blocked, "{}").error(), update_storage());
    EXPECT_TRUE(std::filesystem::is_directory(blocked / "inside"));
    EXPECT_THAT(folder_names(dir.path()), ElementsAre("preferences.json", "ready.json"));

    // A folder that does not exist.
    EXPECT_EQ(write_json_atomic(dir.path() / "missing" / "x.json", "{}").error(), update_storage());
}

TEST(CacheFiles, TemporaryNamesAreTmpAndSixLettersOrDigits) {
    // The names are random, so a single one could pass by luck; fifty make a stray character
    // likely to show.
    for (int i = 0; i < 50; ++i) {
        auto name = random_name(".tmp", 6);
        ASSERT_TRUE(name);
        ASSERT_EQ(name->size(), 10U);
        EXPECT_EQ(name->substr(0, 4), ".tmp");
        for (char c : name->substr(4)) {
            // The cast is needed because isalnum is undefined for negative values, which a plain
            // char may hold.
            EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << *name;
        }
    }
}

TEST(Preferences, ReadingTheFile) {
    struct Case {
        const char* text;
        std::optional<bool> automatic;  // nullopt: invalid
    };
    // Unknown keys and surrounding whitespace are accepted. A missing key, a value that is not a
    // boolean, anything after the object and a repeated key are invalid, even when both copies
    // agree.
    const Case cases[] = {
        {R"({"automatic_download":true})", true},
        {" \n{\"automatic_download\":false}\n ", false},
        {R"({"automatic_download":false,"other":1})", false},
        {R"({"other":[1,2],"automatic_download":true})", true},
        {R"({})", std::nullopt},
        {R"({"automatic_download":false,"automatic_download":false})", std::nullopt},
        {R"({"automatic_download":"false"})", std::nullopt},
        {R"({"automatic_download":true} x)", std::nullopt},
        {R"({"automatic_download":true}{})", std::nullopt},
        {"not json", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        auto read = read_preferences_text(c.text);
        if (c.automatic) {
            // The streamed message is evaluated only when the assertion fails, so error() is not
            // called on a successful read.
            ASSERT_TRUE(read) << c.text << ": " << read.error().message;
            EXPECT_EQ(read->automatic_download, *c.automatic) << c.text;
        } else {
            EXPECT_FALSE(read) << c.text;
        }
    }
    EXPECT_EQ(serialize_preferences({false}), R"({"automatic_download":false})");
}

TEST(Preferences, InitUpdatesFromTheFile) {
    struct Case {
        const char* name;
        std::optional<std::string> file;  // nullopt: no file
        bool configured;
        UpdatePhase phase;
        bool automatic;
        bool error;
    };
    // A missing file means automatic downloads are on, but a file that cannot be understood turns
    // them off and reports an error. That error also takes precedence over the unconfigured phase,
    // as the "garbage" case shows.
    const Case cases[] = {
        {"no file, configured", std::nullopt, true, UpdatePhase::idle, true, false},
        {"no file, unconfigured", std::nullopt, false, UpdatePhase::unconfigured, true, false},
        {"off", R"({"automatic_download":false})", true, UpdatePhase::idle, false, false},
        {"empty object", "{}", true, UpdatePhase::error, false, true},
        {"not JSON, unconfigured", "garbage", false, UpdatePhase::error, false, true},
        {"duplicate", R"({"automatic_download":true,"automatic_download":true})", true,
         UpdatePhase::error, false, true},
    };
    for (const auto& c : cases) {
        ferncrest::testing::TempDir dir;
        const auto cache = dir.path() / "updates";
        // The folder is made only for cases with a file, so the last check in the loop can show
        // that starting up does not create it.
        if (c.file) {
            std::filesystem::create_directories(cache);
            write_file(cache / "preferences.json", *c.file);
        }
        auto updates = init_updates(cache, "1.3.5", c.configured, UpdaterSettings{});
        const UpdateStatus status = update_status(*updates);
        EXPECT_EQ(status.phase, c.phase) << c.name;
        EXPECT_EQ(status.automatic_download, c.automatic) << c.name;
        // Comparing optionals checks both that an error is present exactly when expected and that
        // it is the storage error.
        EXPECT_EQ(status.error, c.error ? std::optional(update_storage()) : std::nullopt) << c.name;
        EXPECT_EQ(status.revision, 0U) << c.name;
        EXPECT_EQ(status.current_version, "1.3.5") << c.name;
        EXPECT_EQ(std::filesystem::exists(cache), c.file.has_value()) << c.name;  // not created
    }

    // A "preferences.json" that cannot be read (here a folder) is an error state too.
    ferncrest::testing::TempDir dir;
    // A folder in the file's place fails to read for every user, whereas removed permissions would
    // not stop root.
    std::filesystem::create_directories(dir.path() / "updates" / "preferences.json");
    auto updates = init_updates(dir.path() / "updates", "1.3.5", true, UpdaterSettings{});
    EXPECT_EQ(update_status(*updates).phase, UpdatePhase::error);
}

TEST(Preferences, SetAutomaticStoresThenAnnounces) {
    ferncrest::testing::TempDir dir;
    // Neither "data" nor "updates" exists yet, so storing the preference has to create both
    // levels.
    const auto cache = dir.path() / "data" / "updates";
    // Unconfigured on purpose: the preference can be changed without an update service, and the
    // phase stays as it was.
    auto updates = init_updates(cache, "1.3.5", false, UpdaterSettings{});
    RecordingEvents events;

    auto status = set_update_automatic(*updates, events, false);
    ASSERT_TRUE(status);
    EXPECT_FALSE(status->automatic_download);
    EXPECT_EQ(read_file(cache / "preferences.json"), R"({"automatic_download":false})");
    ASSERT_EQ(events.count(), 1U);
    EXPECT_EQ(events.statuses()[0].revision, 1U);
    // The returned status may be as new as the announced one or newer, but not older.
    EXPECT_GE(status->revision, events.statuses()[0].revision);
    EXPECT_EQ(status->phase, UpdatePhase::unconfigured);

    // The preference survives a restart.
    EXPECT_FALSE(update_status(*init_updates(cache, "1.3.5", true, {})).automatic_download);

    // A cache folder that cannot be made: update_storage, no event, nothing changed.
    ferncrest::testing::TempDir other;
    // A regular file named "data" makes creating "data/updates" impossible, for root as well.
    write_file(other.path() / "data", "a file where the folder should be");
    auto blocked = init_updates(other.path() / "data" / "updates", "1.3.5", true, {});
    // The status is kept whole, so the comparison at the end would also catch a raised revision or
    // a changed phase after the failed store.
    const UpdateStatus before = update_status(*blocked);
    RecordingEvents quiet;
    EXPECT_EQ(set_update_automatic(*blocked, quiet, true).error(), update_storage());
    EXPECT_THAT(quiet.statuses(), IsEmpty());
    EXPECT_EQ(update_status(*blocked), before);
}

}  // namespace
}  // namespace ferncrest::updates
