// The updater against an update service on 127.0.0.1 (HTTPS with a test authority): the whole
// road from check to installation, resumed downloads, refusals, deadlines, mirrors, the guard
// and the periodic task.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "tests/support/patience.h"
#include "tests/support/scripted_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thread_jobs.h"
#include "tests/updates/update_test_support.h"
#include "updates/cache_files.h"
#include "updates/install_update.h"
#include "updates/package_files.h"
#include "updates/periodic_task.h"
#include "updates/preferences.h"
#include "updates/resume_file.h"
#include "updates/update_check.h"
#include "updates/update_failures.h"

namespace ferncrest::updates {
namespace {

using core::UiLanguage;
using core::UpdateResume;
using ferncrest::testing::RecordedRequest;
using ferncrest::testing::ScriptedResponse;
using ferncrest::testing::ScriptedServer;
using ferncrest::testing::TestAuthority;
using std::chrono::milliseconds;
using ::testing::AllOf;
using ::testing::AnyOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using testing::folder_names;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using testing::read_file;
using testing::RecordingEvents;
using testing::RecordingInstaller;
using testing::run_to_end;
using testing::SigningKey;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;
using testing::write_file;

constexpr std::string_view kManifestPath = "/updates/stable/linux-x86_64.json";

std::string numbered_bytes(size_t count) {
    std::string bytes(count, '\0');
    for (size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    }
    return bytes;
}

ScriptedResponse json_response(const nlohmann::json& body) {
    ScriptedResponse response;
    response.headers = {{"Content-Type", "application/json"}};
    response.body = body.dump();
    return response;
}

ScriptedResponse package_response(std::string bytes) {
    ScriptedResponse response;
    response.headers = {{"Content-Type", "application/octet-stream"}};
    response.body = std::move(bytes);
    response.ranges = true;
    return response;
}

ScriptedResponse status_response(int status) {
    ScriptedResponse response;
    response.status = status;
    return response;
}

// The updater of a running 1.3.5 against the test service, with its timings shortened.
class UpdateService : public ::testing::Test {
  protected:
    std::string base() const { return "https://127.0.0.1:" + std::to_string(server_.port()); }
    std::filesystem::path cache() const { return dir_.path() / "updates"; }

    UpdaterSettings settings() const {
        UpdaterSettings settings;
        settings.endpoints = {base() + "/updates/stable/{{target}}-{{arch}}.json"};
        settings.pubkey = key_.pubkey();
        settings.platform = {"linux", "x86_64", "bin"};
        settings.extra_ca_file = authority_.ca_file();
        settings.timings.manifest_exchange = milliseconds(3'000);
        settings.timings.connect = milliseconds(3'000);
        settings.timings.response_head = milliseconds(3'000);
        settings.timings.body_chunk = milliseconds(3'000);
        settings.timings.retry_pause_unit = milliseconds(10);
        return settings;
    }

    // A process start: the updater state made from the cache, as set-up makes it.
    void start(UpdaterSettings settings) {
        updates_ = init_updates(cache(), "1.3.5", true, std::move(settings));
    }
    void start() { start(settings()); }

    // A manifest of `version` whose package for this platform lies at /pkg/{version}.
    nlohmann::json manifest(const std::string& version, const std::string& signature) const {
        return {
            {"version", version},
            {"notes", "Notes of " + version},
            {"pub_date", "2024-05-01T10:00:00Z"},
            {"platforms",
             {{"linux-x86_64-bin", {{"url", base() + "/pkg/" + version}, {"signature", signature}}},
              {"windows-x86_64", {{"url", base() + "/windows"}, {"signature", "w"}}}}}};
    }
    // Serves `package` as release `version`, signed by the test key.
    void offer(const std::string& version, const std::string& package) {
        server_.on(std::string(kManifestPath),
                   json_response(manifest(version, key_.sign_release(package, version))));
        server_.on("/pkg/" + version, package_response(package));
    }

    UpdateStatus check(bool download) {
        return run_to_end(runtime_, check_update(*updates_, events_, download));
    }

    std::vector<RecordedRequest> requests_for(const std::string& path) const {
        std::vector<RecordedRequest> out;
        for (auto& request : server_.requests()) {
            if (request.path == path) {
                out.push_back(request);
            }
        }
        return out;
    }

    std::vector<std::string> packages_in_cache() const {
        std::vector<std::string> out;
        for (const auto& name : folder_names(cache())) {
            if (is_package_file_name(name)) {
                out.push_back(name);
            }
        }
        return out;
    }

    ferncrest::testing::TempDir dir_;
    TestAuthority authority_;
    ScriptedServer server_{authority_, "127.0.0.1", {}};
    SigningKey key_;
    std::shared_ptr<Updates> updates_;
    RecordingEvents events_;
    boost::asio::thread_pool runtime_{2};
    ferncrest::testing::ThreadJobs pool_;
};

TEST_F(UpdateService, CheckDownloadStageRestartRestoreInstall) {
    const std::string package = numbered_bytes(300'000);
    offer("1.4.0", package);
    start();
    // Leftovers of earlier releases beside files that are not packages.
    std::filesystem::create_directories(cache());
    const std::string old_lower = std::string(64, 'a') + ".package";
    const std::string old_upper = std::string(64, 'B') + ".package";
    const std::string stuck = std::string(64, 'c') + ".package";  // a folder: cannot be removed
    for (const auto& name : {old_lower, old_upper, std::string(63, 'd') + ".package",
                             std::string(".tmpAbC123"), std::string("resume.json")}) {
        write_file(cache() / name, "x");
    }
    std::filesystem::create_directories(cache() / stuck / "inside");

    ::testing::internal::CaptureStderr();
    const UpdateStatus status = check(true);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "清理旧更新缓存失败: Is a directory\n");
    EXPECT_EQ(status.phase, UpdatePhase::ready);
    EXPECT_EQ(status.version, "1.4.0");
    EXPECT_EQ(status.notes, "Notes of 1.4.0");
    EXPECT_EQ(status.downloaded, package.size());
    EXPECT_EQ(status.total, package.size());
    EXPECT_EQ(status.error, std::nullopt);
    const auto phases = events_.phases();
    ASSERT_GE(phases.size(), 5U);
    EXPECT_EQ(phases[0], UpdatePhase::checking);
    EXPECT_EQ(phases[1], UpdatePhase::available);
    EXPECT_EQ(phases.back(), UpdatePhase::ready);
    const auto statuses = events_.statuses();
    for (size_t i = 0; i < statuses.size(); ++i) {
        EXPECT_EQ(statuses[i].revision, i + 1);  // one per transition, in order
    }
    EXPECT_EQ(statuses.back(), status);

    // What went over the wire.
    const auto manifest_requests = requests_for(std::string(kManifestPath));
    ASSERT_EQ(manifest_requests.size(), 1U);
    EXPECT_EQ(manifest_requests[0].header("Accept"), "application/json");
    EXPECT_THAT(manifest_requests[0].header("User-Agent").value_or(""),
                StartsWith("FernCrest-updater/1.3.5"));
    const auto package_requests = requests_for("/pkg/1.4.0");
    ASSERT_EQ(package_requests.size(), 1U);
    EXPECT_EQ(package_requests[0].header("Accept-Encoding"), "identity");
    EXPECT_EQ(package_requests[0].header("Range"), std::nullopt);

    // Staged: the package under its name and "ready.json" with the manifest as received.
    const auto release = *updates_->pending();
    EXPECT_EQ(read_file(package_path(cache(), release)), package);
    EXPECT_EQ(nlohmann::json::parse(read_file(cache() / "ready.json")), release.raw);
    EXPECT_THAT(folder_names(cache()),
                UnorderedElementsAre(
                    ".tmpAbC123", package_path(cache(), release).filename().string(),
                    std::string(63, 'd') + ".package", stuck, "ready.json", "resume.json"));
    std::filesystem::remove(cache() / "resume.json");

    // A restart: the next check restores the staged release without downloading it again.
    start();
    events_.clear();
    const UpdateStatus after_restart = check(false);
    EXPECT_EQ(after_restart.phase, UpdatePhase::ready);
    EXPECT_EQ(after_restart.version, "1.4.0");
    EXPECT_THAT(events_.phases(), ElementsAre(UpdatePhase::ready));  // restored, nothing else
    EXPECT_EQ(requests_for("/pkg/1.4.0").size(), 1U);

    // Install on the user's word.
    auto installer = std::make_shared<RecordingInstaller>();
    const UpdateResume resume{"settings", std::nullopt, UiLanguage::en};
    ASSERT_TRUE(run_to_end(runtime_, install_update(*updates_, events_, pool_, installer, resume)));
    EXPECT_THAT(installer->installed(), ElementsAre(package));
    EXPECT_EQ(events_.phases().back(), UpdatePhase::installing);
    EXPECT_EQ(*take_update_resume(*updates_), resume);
}

TEST_F(UpdateService, CutOffDownloadResumesWithARangeAfterARestart) {
    const std::string package = numbered_bytes(200'000);
    const size_t cut = 120'000;
    offer("1.4.0", package);
    ScriptedResponse broken;  // announces the whole package, then the connection ends early
    broken.headers = {{"Content-Length", std::to_string(package.size())}};
    broken.body = package.substr(0, cut);
    broken.framing = ScriptedResponse::Framing::close;
    server_.on("/pkg/1.4.0", broken);
    start();

    ::testing::internal::CaptureStderr();
    UpdateStatus status = check(true);
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status.phase, UpdatePhase::error);
    EXPECT_EQ(status.error, update_failed());
    EXPECT_EQ(requests_for("/pkg/1.4.0").size(), 3U);
    EXPECT_THAT(printed, StartsWith("更新检查或校验失败: "));
    EXPECT_FALSE(std::filesystem::exists(cache() / "ready.json"));
    const auto partial = packages_in_cache();
    ASSERT_EQ(partial.size(), 1U);
    EXPECT_EQ(read_file(cache() / partial[0]), package.substr(0, cut));

    // Restart; the service now honours ranges.
    offer("1.4.0", package);
    start();
    events_.clear();
    status = check(true);
    EXPECT_EQ(status.phase, UpdatePhase::ready);
    const auto requests = requests_for("/pkg/1.4.0");
    ASSERT_EQ(requests.size(), 4U);
    EXPECT_EQ(requests.back().header("Range"), "bytes=" + std::to_string(cut) + "-");
    EXPECT_EQ(read_file(cache() / partial[0]), package);
    // Progress continued from the bytes already there, towards the whole package.
    std::optional<UpdateStatus> first_progress;
    for (const auto& event : events_.statuses()) {
        if (event.phase == UpdatePhase::downloading && event.total) {
            first_progress = event;
            break;
        }
    }
    ASSERT_TRUE(first_progress);
    EXPECT_EQ(first_progress->downloaded, cut);
    EXPECT_EQ(first_progress->total, package.size());
}

TEST_F(UpdateService, RangeRejectedStartsOverFromTheFirstByte) {
    const std::string package = numbered_bytes(5'000);
    offer("1.4.0", package);
    start();
    const auto release = UpdateRelease{
        "1.4.0", std::nullopt, "", key_.sign_release(package, "1.4.0"), nlohmann::json::object()};
    std::filesystem::create_directories(cache());
    write_file(package_path(cache(), release), std::string(6'000, 'x'));  // longer than the package

    ::testing::internal::CaptureStderr();
    EXPECT_EQ(check(true).phase, UpdatePhase::ready);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "更新检查或校验失败: range rejected; restarting download\n");
    const auto requests = requests_for("/pkg/1.4.0");
    ASSERT_EQ(requests.size(), 2U);
    EXPECT_EQ(requests[0].header("Range"), "bytes=6000-");
    EXPECT_EQ(requests[1].header("Range"), std::nullopt);
    EXPECT_EQ(read_file(package_path(cache(), release)), package);
}

TEST_F(UpdateService, RefusedReleasesGiveUpdateFailedAndOneLine) {
    const std::string package = numbered_bytes(10'000);
    std::string flipped = package;
    flipped[5'000] = static_cast<char>(flipped[5'000] ^ 0x40);
    const SigningKey stranger;
    struct Case {
        const char* name;
        nlohmann::json manifest;
        std::string served;  // the package bytes the service sends
        const char* line;    // what the one standard-error line holds
    };
    const Case cases[] = {
        {"flipped byte", manifest("1.4.0", key_.sign_release(package, "1.4.0")), flipped,
         "the package signature does not verify"},
        {"another key", manifest("1.4.0", stranger.sign_release(package, "1.4.0")), package,
         "the signature was made with another key"},
        {"wrong version", manifest("1.4.0", key_.sign_release(package, "1.4.1")), package,
         "the signed version 1.4.1 is not the release version 1.4.0"},
        {"no version", manifest("1.4.0", key_.sign(package, "timestamp:1\tfile:pkg")), package,
         "the signature's trusted comment names no version"},
        {"controls in the comment",
         manifest("1.4.0", key_.sign(package, "version:1.4.0\x1b[2J\rforged")), package,
         "the signed version 1.4.0\\x1b[2J\\x0dforged is not the release version 1.4.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ferncrest::testing::TempDir fresh_cache;
        server_.on(std::string(kManifestPath), json_response(c.manifest));
        server_.on("/pkg/1.4.0", package_response(c.served));
        updates_ = init_updates(fresh_cache.path() / "updates", "1.3.5", true, settings());
        ::testing::internal::CaptureStderr();
        const UpdateStatus status = check(true);
        const std::string printed = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(status.phase, UpdatePhase::error);
        EXPECT_EQ(status.error, update_failed());
        EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1);
        EXPECT_THAT(printed, AllOf(StartsWith("更新检查或校验失败: "), HasSubstr(c.line)));
        // The unverified package is gone and nothing is staged.
        EXPECT_THAT(folder_names(fresh_cache.path() / "updates"), IsEmpty());
    }
}

TEST_F(UpdateService, ManifestRefusals) {
    const std::string package = numbered_bytes(100);
    const std::string signature = key_.sign_release(package, "1.4.0");
    struct Case {
        const char* name;
        ScriptedResponse answer;
        UpdatePhase phase;
        const char* line;  // nullptr: no line
    };
    auto raw = [](std::string body) {
        ScriptedResponse response;
        response.body = std::move(body);
        return response;
    };
    nlohmann::json bad_date = manifest("1.4.0", signature);
    bad_date["pub_date"] = "2024-05-01";
    const Case cases[] = {
        {"duplicate keys",
         raw(R"({"version":"1.4.0","version":"1.4.0","url":"https://127.0.0.1/p","signature":"s"})"),
         UpdatePhase::error, "the release JSON is not valid JSON"},
        {"bad date", json_response(bad_date), UpdatePhase::error,
         "the `pub_date` is not an RFC 3339 date-time"},
        {"html", raw("<html>hello</html>"), UpdatePhase::error,
         "the release JSON is not valid JSON"},
        {"not found", status_response(404), UpdatePhase::error,
         "Could not fetch a valid release JSON from the remote"},
        {"downgrade", json_response(manifest("1.3.4", signature)), UpdatePhase::up_to_date,
         nullptr},
        {"no content", status_response(204), UpdatePhase::up_to_date, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server_.on(std::string(kManifestPath), c.answer);
        start();
        ::testing::internal::CaptureStderr();
        const UpdateStatus status = check(true);
        const std::string printed = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(status.phase, c.phase);
        if (c.line != nullptr) {
            EXPECT_EQ(status.error, update_failed());
            EXPECT_EQ(printed, "更新检查或校验失败: " + std::string(c.line) + "\n");
        } else {
            EXPECT_EQ(status.error, std::nullopt);
            EXPECT_EQ(printed, "");
        }
    }
    EXPECT_THAT(requests_for("/pkg/1.3.4"), IsEmpty());
}

TEST_F(UpdateService, MirrorsAreTriedInOrder) {
    const std::string package = numbered_bytes(1'000);
    const std::string signature = key_.sign_release(package, "1.4.0");
    server_.on("/pkg/1.4.0", status_response(500));
    server_.on("/m1", status_response(503));
    server_.on("/m2", package_response(package));
    server_.on("/m3", package_response(package));
    auto with_mirrors = [&](nlohmann::json mirrors) {
        auto document = manifest("1.4.0", signature);
        document["mirrors"] = std::move(mirrors);
        return json_response(document);
    };
    const auto paths = [&] {
        std::vector<std::string> out;
        for (const auto& request : server_.requests()) {
            if (request.path != kManifestPath) {
                out.push_back(request.path);
            }
        }
        return out;
    };

    server_.on(std::string(kManifestPath),
               with_mirrors({base() + "/m1", base() + "/m2", base() + "/m3"}));
    start();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(check(true).phase, UpdatePhase::ready);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "更新检查或校验失败: 500 Internal Server Error\n"
              "更新检查或校验失败: 503 Service Unavailable\n");
    EXPECT_THAT(paths(), ElementsAre("/pkg/1.4.0", "/m1", "/m2"));

    // One mirror: the release address, then the mirror twice. A "mirrors" that is not an array
    // is no mirrors.
    struct Case {
        nlohmann::json mirrors;
        std::vector<std::string> paths;
        UpdatePhase phase;
    };
    const Case cases[] = {
        {nlohmann::json::array({base() + "/m1"}), {"/pkg/1.4.0", "/m1", "/m1"}, UpdatePhase::error},
        {"not an array", {"/pkg/1.4.0", "/pkg/1.4.0", "/pkg/1.4.0"}, UpdatePhase::error},
        {nlohmann::json::array({base() + "/m2", 7}), {}, UpdatePhase::error},
        {nlohmann::json::array({"http://127.0.0.1/m2"}), {}, UpdatePhase::error},
        {nlohmann::json::array({"no url"}), {}, UpdatePhase::error},
    };
    for (const auto& c : cases) {
        ferncrest::testing::TempDir fresh_cache;
        server_.on(std::string(kManifestPath), with_mirrors(c.mirrors));
        const size_t before = paths().size();
        updates_ = init_updates(fresh_cache.path() / "updates", "1.3.5", true, settings());
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(check(true).phase, c.phase) << c.mirrors.dump();
        const std::string printed = ::testing::internal::GetCapturedStderr();
        auto all = paths();
        EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(before), all.end()),
                  c.paths)
            << c.mirrors.dump();
        if (c.paths.empty()) {
            EXPECT_THAT(printed,
                        AnyOf(HasSubstr("invalid mirror"), HasSubstr("HTTPS mirror required")));
        }
    }
}

TEST_F(UpdateService, PackagesOverTheLimitAreRefusedUnread) {
    const std::string signature = key_.sign_release("x", "1.4.0");
    server_.on(std::string(kManifestPath), json_response(manifest("1.4.0", signature)));
    ScriptedResponse huge;  // announces one byte more than the limit
    huge.headers = {{"Content-Length", std::to_string(kPackageSizeLimit + 1)}};
    huge.body = "x";
    huge.framing = ScriptedResponse::Framing::close;
    server_.on("/pkg/1.4.0", huge);
    start();
    const UpdateStatus status = check(true);
    EXPECT_EQ(status.phase, UpdatePhase::error);
    EXPECT_EQ(status.error, update_storage());
    // Nothing was written: the file was never opened.
    EXPECT_THAT(packages_in_cache(), IsEmpty());

    // A partial file already over the limit is deleted before any request.
    const auto release = UpdateRelease{"1.4.0", std::nullopt, "", signature, {}};
    const auto partial = package_path(cache(), release);
    write_file(partial, "");
    ASSERT_EQ(::truncate(partial.c_str(), static_cast<off_t>(kPackageSizeLimit + 1)), 0);
    const size_t before = requests_for("/pkg/1.4.0").size();
    start();
    EXPECT_EQ(check(true).error, update_storage());
    EXPECT_FALSE(std::filesystem::exists(partial));
    EXPECT_EQ(requests_for("/pkg/1.4.0").size(), before + 2);  // attempts 1 and 2 start over
}

TEST_F(UpdateService, ServerThatNeverAnswersHitsTheManifestDeadline) {
    ScriptedResponse silent;
    silent.never_answer = true;
    server_.on(std::string(kManifestPath), silent);
    auto fast = settings();
    fast.timings.manifest_exchange = milliseconds(300);
    start(fast);
    ::testing::internal::CaptureStderr();
    const auto started = std::chrono::steady_clock::now();
    const UpdateStatus status = check(true);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(status.error, update_failed());
    // The client's own time-out or the wait's deadline, whichever notices first.
    EXPECT_THAT(::testing::internal::GetCapturedStderr(),
                MatchesRegex("更新检查或校验失败: (deadline has elapsed|.*timed out.*)\n"));
    EXPECT_GE(took, milliseconds(300));
}

TEST_F(UpdateService, TricklingManifestHitsTheWholeExchangeDeadline) {
    ScriptedResponse slow = json_response(manifest("1.4.0", "s"));
    slow.trickle_bytes = 4;
    slow.trickle_pause = milliseconds(50);  // each piece in time, the whole far too slow
    server_.on(std::string(kManifestPath), slow);
    auto fast = settings();
    fast.timings.manifest_exchange = milliseconds(400);
    start(fast);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(check(false).error, update_failed());
    // The client's own time-out or the wait's deadline, whichever notices first.
    EXPECT_THAT(::testing::internal::GetCapturedStderr(),
                MatchesRegex("更新检查或校验失败: (deadline has elapsed|.*timed out.*)\n"));
}

TEST_F(UpdateService, PackageHeadAndChunkDeadlines) {
    const std::string package = numbered_bytes(2'000);
    offer("1.4.0", package);
    ScriptedResponse silent;
    silent.never_answer = true;
    server_.on("/pkg/1.4.0", silent);
    auto fast = settings();
    fast.timings.response_head = milliseconds(200);
    fast.timings.body_chunk = milliseconds(200);
    start(fast);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(check(true).error, update_failed());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "更新检查或校验失败: deadline has elapsed\n"
              "更新检查或校验失败: deadline has elapsed\n"
              "更新检查或校验失败: deadline has elapsed\n");

    // A body whose pieces come further apart than the chunk limit.
    ScriptedResponse trickle = package_response(package);
    trickle.trickle_bytes = 500;
    trickle.trickle_pause = milliseconds(600);
    server_.on("/pkg/1.4.0", trickle);
    start(fast);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(check(true).error, update_failed());
    EXPECT_THAT(::testing::internal::GetCapturedStderr(),
                HasSubstr("更新检查或校验失败: deadline has elapsed\n"));
}

// The two deadlines once more with the timings of the application, in real time: a manifest
// that never comes ends the check after 30 seconds, and a package whose next piece does not come
// within 30 seconds ends the attempt (the later attempts are answered at once).
TEST_F(UpdateService, RealTimeManifestDeadline) {
    ScriptedResponse silent;
    silent.never_answer = true;
    server_.on(std::string(kManifestPath), silent);
    auto real = settings();
    real.timings = UpdateTimings{};
    start(real);
    ::testing::internal::CaptureStderr();
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(check(false).error, update_failed());
    const auto took = std::chrono::steady_clock::now() - started;
    (void)::testing::internal::GetCapturedStderr();
    EXPECT_GE(took, std::chrono::seconds(29));
    EXPECT_LT(took, std::chrono::seconds(60));
}

TEST_F(UpdateService, RealTimeBodyChunkDeadline) {
    const std::string package = numbered_bytes(2'000);
    offer("1.4.0", package);
    std::atomic<int> asked{0};
    server_.on("/pkg/1.4.0", [&](const RecordedRequest&) {
        if (asked++ > 0) {
            return status_response(404);
        }
        ScriptedResponse stalled = package_response(package);
        stalled.trickle_bytes = 1'000;
        stalled.trickle_pause = std::chrono::seconds(45);  // the first piece comes too late
        return stalled;
    });
    auto real = settings();
    real.timings = UpdateTimings{};
    start(real);
    ::testing::internal::CaptureStderr();
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(check(true).error, update_failed());
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_THAT(::testing::internal::GetCapturedStderr(),
                StartsWith("更新检查或校验失败: deadline has elapsed\n"));
    EXPECT_GE(took, std::chrono::seconds(30 + 1 + 2));  // the deadline and the two pauses
    EXPECT_LT(took, std::chrono::seconds(44));
}

TEST_F(UpdateService, SecondCheckWhileOneRunsAnswersTheStatusAtOnce) {
    // The first check's manifest is held until the test has made its other calls.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    server_.on(std::string(kManifestPath),
               [released, held = json_response(manifest("1.3.0", "s"))](const RecordedRequest&) {
                   released.wait();
                   return held;
               });
    start();
    std::promise<UpdateStatus> first;
    boost::asio::co_spawn(
        runtime_,
        [](Updates& updates, StatusEvents& events,
           std::promise<UpdateStatus>& out) -> boost::asio::awaitable<void> {
            out.set_value(co_await check_update(updates, events, false));
        }(*updates_, events_, first),
        boost::asio::detached);
    while (server_.request_count() == 0) {
        std::this_thread::sleep_for(milliseconds(5));
    }
    const size_t events_before = events_.count();
    const UpdateStatus during = check(true);
    EXPECT_EQ(during.phase, UpdatePhase::checking);
    EXPECT_EQ(during.revision, events_before);
    EXPECT_EQ(events_.count(), events_before);  // nothing emitted, nothing changed
    auto installer = std::make_shared<RecordingInstaller>();
    EXPECT_EQ(run_to_end(runtime_, install_update(*updates_, events_, pool_, installer,
                                                  {"home", std::nullopt, UiLanguage::zh}))
                  .error(),
              update_busy());
    release.set_value();
    EXPECT_EQ(first.get_future().get().phase, UpdatePhase::up_to_date);
    EXPECT_EQ(server_.request_count(), 1U);
}

TEST_F(UpdateService, AutomaticDownloadPreferenceDecidesForThePeriodicTask) {
    const std::string package = numbered_bytes(3'000);
    offer("1.4.0", package);
    start();
    ASSERT_TRUE(set_update_automatic(*updates_, events_, false));
    run_to_end(runtime_, [](Updates& u, StatusEvents& e) -> boost::asio::awaitable<bool> {
        co_await update_check_pass(u, e);
        co_return true;
    }(*updates_, events_));
    EXPECT_EQ(update_status(*updates_).phase, UpdatePhase::available);
    EXPECT_THAT(requests_for("/pkg/1.4.0"), IsEmpty());

    ASSERT_TRUE(set_update_automatic(*updates_, events_, true));
    run_to_end(runtime_, [](Updates& u, StatusEvents& e) -> boost::asio::awaitable<bool> {
        co_await update_check_pass(u, e);
        co_return true;
    }(*updates_, events_));
    EXPECT_EQ(update_status(*updates_).phase, UpdatePhase::ready);

    // A pass while "ready" and nothing newer: no event at all.
    server_.on(std::string(kManifestPath), status_response(204));
    events_.clear();
    run_to_end(runtime_, [](Updates& u, StatusEvents& e) -> boost::asio::awaitable<bool> {
        co_await update_check_pass(u, e);
        co_return true;
    }(*updates_, events_));
    EXPECT_THAT(events_.statuses(), IsEmpty());
}

TEST_F(UpdateService, PeriodicTaskRunsOnItsScheduleUnderTheGuard) {
    server_.on(std::string(kManifestPath), status_response(204));
    auto timings = settings();
    timings.timings.first_check = milliseconds(20);
    timings.timings.check_interval = milliseconds(50);
    start(timings);
    auto events = std::make_shared<RecordingEvents>();
    start_update_check_loop(runtime_.get_executor(), updates_, events);
    EXPECT_TRUE(ferncrest::testing::eventually([&] { return server_.request_count() >= 3; }));
    EXPECT_THAT(events->phases(), Contains(UpdatePhase::up_to_date));
}

TEST_F(UpdateService, PeriodicPassSkippedWhileTheGuardIsHeld) {
    server_.on(std::string(kManifestPath), status_response(204));
    start();
    auto events = std::make_shared<RecordingEvents>();
    {
        auto held = updates_->guard().try_acquire();  // a check of the user runs meanwhile
        // The pass ends while the guard is still held: skipped, not queued behind it.
        run_to_end(runtime_, [](Updates& u, StatusEvents& e) -> boost::asio::awaitable<bool> {
            co_await update_check_pass(u, e);
            co_return true;
        }(*updates_, *events));
    }
    EXPECT_EQ(server_.request_count(), 0U);
    EXPECT_EQ(events->count(), 0U);
}

TEST_F(UpdateService, UnconfiguredBuildNeverAsks) {
    server_.on(std::string(kManifestPath), status_response(204));
    auto timings = settings();
    timings.timings.first_check = milliseconds(1);
    timings.timings.check_interval = milliseconds(10);
    updates_ = init_updates(cache(), "1.3.5", false, timings);
    auto events = std::make_shared<RecordingEvents>();
    start_update_check_loop(runtime_.get_executor(), updates_, events);
    std::this_thread::sleep_for(milliseconds(200));
    EXPECT_EQ(server_.request_count(), 0U);
    EXPECT_EQ(events->count(), 0U);
    EXPECT_FALSE(std::filesystem::exists(cache()));

    const UpdateStatus status = check(true);
    EXPECT_EQ(status.phase, UpdatePhase::unconfigured);
    EXPECT_EQ(status.error, update_unconfigured());
    EXPECT_FALSE(std::filesystem::exists(cache()));
}

}  // namespace
}  // namespace ferncrest::updates
