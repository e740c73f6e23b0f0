// The staged release across a restart, installation with the resume record, and the
// replacement of the executable.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "tests/support/temp_dir.h"
#include "tests/support/thread_jobs.h"
#include "tests/updates/update_test_support.h"
#include "updates/cache_files.h"
#include "updates/install_update.h"
#include "updates/package_files.h"
#include "updates/resume_file.h"
#include "updates/staged_release.h"
#include "updates/update_failures.h"

namespace ferncrest::updates {
namespace {

using core::UiLanguage;
using core::UpdateResume;
using ::testing::ElementsAre;
using testing::folder_names;
using ::testing::IsEmpty;
using testing::read_file;
using testing::RecordingEvents;
using testing::RecordingInstaller;
using testing::run_to_end;
using testing::SigningKey;
using testing::write_file;

const std::string kPackage = "new executable bytes";

// An update cache with a signed package of 1.4.0 and its "ready.json", for a running 1.3.5.
class StagedCache : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(cache());
        manifest_ = {{"version", "1.4.0"},
                     {"notes", "Faster"},
                     {"url", "https://127.0.0.1/p"},
                     {"signature", key_.sign_release(kPackage, "1.4.0")}};
        write_file(cache() / "ready.json", manifest_.dump());
        write_file(package_file(), kPackage);
        updates_ = init_updates(cache(), "1.3.5", true, settings());
    }

    UpdaterSettings settings() const {
        UpdaterSettings settings;
        settings.pubkey = key_.pubkey();
        settings.platform = {"linux", "x86_64", "bin"};
        return settings;
    }
    std::filesystem::path cache() const { return dir_.path() / "updates"; }
    std::filesystem::path package_file() const {
        return cache() / package_file_name("1.4.0", manifest_["signature"].get<std::string>());
    }
    core::Status restore() { return restore_ready_update(*updates_, events_); }
    // Restores the staged release and forgets its events.
    void make_ready() {
        ASSERT_TRUE(restore());
        ASSERT_EQ(update_status(*updates_).phase, UpdatePhase::ready);
        events_.clear();
    }
    core::Status install(UpdateResume resume) {
        return run_to_end(runtime_,
                          install_update(*updates_, events_, pool_, installer_, std::move(resume)));
    }

    ferncrest::testing::TempDir dir_;
    SigningKey key_;
    nlohmann::json manifest_;
    std::shared_ptr<Updates> updates_;
    RecordingEvents events_;
    std::shared_ptr<RecordingInstaller> installer_ = std::make_shared<RecordingInstaller>();
    boost::asio::thread_pool runtime_{2};
    ferncrest::testing::ThreadJobs pool_;
};

const UpdateResume kHome{"home", std::nullopt, UiLanguage::en};

TEST_F(StagedCache, RestoreBringsAVerifiedPackageBackAsReady) {
    ASSERT_TRUE(restore());
    const auto status = update_status(*updates_);
    EXPECT_EQ(status.phase, UpdatePhase::ready);
    EXPECT_EQ(status.version, "1.4.0");
    EXPECT_EQ(status.notes, "Faster");
    EXPECT_EQ(status.downloaded, kPackage.size());
    EXPECT_EQ(status.total, kPackage.size());
    EXPECT_EQ(updates_->pending()->raw, manifest_);
    EXPECT_EQ(events_.count(), 1U);
}

TEST_F(StagedCache, RestoreOfWhatIsNotStagedOrNoLongerNewer) {
    // Installed meanwhile: the running version equals the staged one.
    auto installed = init_updates(cache(), "1.4.0", true, settings());
    ASSERT_TRUE(restore_ready_update(*installed, events_));
    EXPECT_FALSE(std::filesystem::exists(cache() / "ready.json"));
    EXPECT_TRUE(std::filesystem::exists(package_file()));  // the next download removes it
    EXPECT_EQ(events_.count(), 0U);
    // Nothing staged at all, not even a cache folder.
    auto elsewhere = init_updates(dir_.path() / "none", "1.3.5", true, settings());
    EXPECT_TRUE(restore_ready_update(*elsewhere, events_));
    EXPECT_EQ(update_status(*elsewhere).phase, UpdatePhase::idle);
}

TEST_F(StagedCache, RestoreFailures) {
    std::filesystem::remove(package_file());
    EXPECT_EQ(restore().error(), update_storage());
    EXPECT_TRUE(std::filesystem::exists(cache() / "ready.json"));  // left for the check

    write_file(package_file(), kPackage + "tampered");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(restore().error(), update_failed());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "更新检查或校验失败: the package signature does not verify\n");

    write_file(cache() / "ready.json", R"({"version":"1.4.0")");
    EXPECT_EQ(restore().error(), update_storage());
    write_file(cache() / "ready.json", R"({"version":"1.4.0","url":"https://h/p"})");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(restore().error(), update_failed());
    EXPECT_THAT(::testing::internal::GetCapturedStderr(),
                ::testing::HasSubstr("the `signature` field was not set"));
    EXPECT_EQ(events_.count(), 0U);
}

TEST_F(StagedCache, InstallWritesTheResumeRecordAndRunsTheInstaller) {
    make_ready();
    const UpdateResume resume{"workspace", std::nullopt, UiLanguage::zh};
    ASSERT_TRUE(install(resume));
    EXPECT_THAT(installer_->installed(), ElementsAre(kPackage));
    EXPECT_EQ(read_file(cache() / "resume.json"),
              R"({"view":"workspace","workspace_id":null,"language":"zh"})");
    EXPECT_THAT(events_.phases(), ElementsAre(UpdatePhase::installing));

    // After the restart the interface takes the record once.
    auto taken = take_update_resume(*updates_);
    ASSERT_TRUE(taken);
    EXPECT_EQ(*taken, resume);
    EXPECT_EQ(*take_update_resume(*updates_), std::nullopt);
}

TEST_F(StagedCache, InstallRefusals) {
    // Not ready: nothing written, one line.
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(install(kHome).error(), update_failed());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "更新检查或校验失败: update not ready\n");

    // Ready without a pending release.
    mark_ready(*updates_, events_, 5);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(install(kHome).error(), update_failed());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "更新检查或校验失败: update missing\n");

    make_ready();
    // Another update operation holds the guard.
    {
        auto permit = updates_->guard().try_acquire();
        EXPECT_EQ(install(kHome).error(), update_busy());
    }
    // A view outside the six, found only after the package was read.
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(install({"search", std::nullopt, UiLanguage::en}).error(), update_failed());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "更新检查或校验失败: invalid resume view\n");
    std::filesystem::rename(package_file(), cache() / "elsewhere");
    EXPECT_EQ(install({"search", std::nullopt, UiLanguage::en}).error(), update_storage());

    EXPECT_FALSE(std::filesystem::exists(cache() / "resume.json"));
    EXPECT_THAT(installer_->installed(), IsEmpty());
    EXPECT_EQ(events_.count(), 0U);
    EXPECT_EQ(update_status(*updates_).phase, UpdatePhase::ready);
}

TEST_F(StagedCache, FailedInstallationReturnsToReadyWithTheError) {
    make_ready();
    write_file(package_file(), kPackage + "!");  // changed after staging
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(install(kHome).error(), update_failed());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "更新检查或校验失败: the package signature does not verify\n");
    EXPECT_THAT(installer_->installed(), IsEmpty());  // never handed unverified bytes
    EXPECT_FALSE(std::filesystem::exists(cache() / "resume.json"));
    EXPECT_THAT(events_.phases(), ElementsAre(UpdatePhase::installing, UpdatePhase::ready));
    EXPECT_EQ(events_.statuses().back().error, update_failed());

    write_file(package_file(), kPackage);
    installer_->fail_with("the new version could not be started");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(install(kHome).error(), update_failed());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "更新检查或校验失败: the new version could not be started\n");
    EXPECT_FALSE(std::filesystem::exists(cache() / "resume.json"));
    EXPECT_EQ(update_status(*updates_).phase, UpdatePhase::ready);
}

TEST_F(StagedCache, TakeResumeRecords) {
    struct Case {
        const char* file;
        std::optional<UpdateResume> expected;  // nullopt: update_storage
    };
    const Case cases[] = {
        {R"({"view":"workspace","workspace_id":null,"language":"en"})",
         UpdateResume{"workspace", std::nullopt, UiLanguage::en}},
        {R"({"language":"zh","view":"workspace","workspace_id":"w1","x":1})",
         UpdateResume{"workspace", "w1", UiLanguage::zh}},
        {R"(["home",null,"en"])", UpdateResume{"home", std::nullopt, UiLanguage::en}},
        {R"({"view":"home"})", std::nullopt},
        {R"({"view":"home","language":"fr"})", std::nullopt},
        {R"({"view":"home","language":"en","view":"home"})", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        write_file(cache() / "resume.json", c.file);
        auto taken = take_update_resume(*updates_);
        if (c.expected) {
            ASSERT_TRUE(taken) << c.file;
            EXPECT_EQ(*taken, c.expected) << c.file;
            EXPECT_FALSE(std::filesystem::exists(cache() / "resume.json"));
        } else {
            EXPECT_EQ(taken.error(), update_storage()) << c.file;
            EXPECT_EQ(take_update_resume(*updates_).error(), update_storage()) << c.file;
            EXPECT_TRUE(std::filesystem::exists(cache() / "resume.json"));
        }
    }
}

TEST(ExecutableInstaller, ReplacesTheFileWholeWithAnExecutableOne) {
    ferncrest::testing::TempDir dir;
    const auto executable = dir.path() / "ferncrest";
    write_file(executable, "old version");
    ASSERT_TRUE(replace_executable(executable, "#!/bin/sh\necho new\n"));
    EXPECT_EQ(read_file(executable), "#!/bin/sh\necho new\n");
    struct stat info {};
    ASSERT_EQ(::stat(executable.c_str(), &info), 0);
    EXPECT_NE(info.st_mode & S_IXUSR, 0U);
    EXPECT_THAT(folder_names(dir.path()), ElementsAre("ferncrest"));

    // A folder that cannot take the new file: the old executable stays.
    EXPECT_FALSE(replace_executable(dir.path() / "missing" / "ferncrest", "x"));
    EXPECT_THAT(folder_names(dir.path()), ElementsAre("ferncrest"));
}

TEST(ExecutableInstaller, StartsTheNewVersionInItsOwnSession) {
    ferncrest::testing::TempDir dir;
    const auto executable = dir.path() / "ferncrest";
    const auto marker = dir.path() / "started";
    ASSERT_TRUE(replace_executable(executable,
                                   "#!/bin/sh\nps -o sid= -p $$ > '" + marker.string() + "'\n"));
    auto pid = launch_detached(executable);
    ASSERT_TRUE(pid) << pid.error();
    int status = 0;
    ASSERT_EQ(::waitpid(*pid, &status, 0), *pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Its own session: the session id is the child's own process id.
    EXPECT_EQ(std::stoi(read_file(marker)), *pid);

    EXPECT_FALSE(launch_detached(dir.path() / "missing"));
}

}  // namespace
}  // namespace ferncrest::updates
