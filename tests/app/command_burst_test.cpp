// A burst of commands that all touch the library, started together through the real router,
// frame, blocking pool and core under a file-descriptor limit a little above what the
// application holds at rest: every call answers with its result, and the descriptors come back
// to their level afterwards.
#include <dirent.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>

#include "core/locations/location_jobs.h"
#include "tests/support/app_harness.h"

namespace ferncrest::app {
namespace {

using testing::AppHarness;
using Json = nlohmann::json;

size_t open_descriptors() {
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

// Lowers the soft limit of open files for its life.
class DescriptorLimit {
  public:
    explicit DescriptorLimit(rlim_t soft) {
        getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = std::min(soft, saved_.rlim_max);
        set_ = setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    DescriptorLimit(const DescriptorLimit&) = delete;
    DescriptorLimit& operator=(const DescriptorLimit&) = delete;
    ~DescriptorLimit() { setrlimit(RLIMIT_NOFILE, &saved_); }
    bool set() const { return set_; }

  private:
    rlimit saved_{};
    bool set_ = false;
};

// Calls started together and answered in any order: the answers by kind ("result" or the error's
// code), counted as they arrive.
class Burst {
  public:
    explicit Burst(AppHandle app) : app_(std::move(app)) {}

    void start(const std::string& name, Json args) {
        {
            const std::lock_guard lock(mutex_);
            ++started_;
        }
        Reply reply([this](const Answer& answer) {
            const std::lock_guard lock(mutex_);
            ++by_kind_[kind_of(answer)];
            ++answered_;
            all_answered_.notify_all();
        });
        CommandCall call{name, CallArgs(std::move(args)), "main", std::move(reply)};
        if (!invoke_router(app_, call))
            call.reply.refuse("not routed");
    }

    // Waits until every call has answered (or, should some never answer, a minute has passed).
    std::map<std::string, int> answers() {
        std::unique_lock lock(mutex_);
        all_answered_.wait_for(lock, std::chrono::minutes(1),
                               [&] { return answered_ == started_; });
        auto answers = by_kind_;
        answers["unanswered"] = started_ - answered_;
        return answers;
    }

  private:
    static std::string kind_of(const Answer& answer) {
        if (std::holds_alternative<JsonText>(answer))
            return "result";
        if (const auto* error = std::get_if<core::AppError>(&answer))
            return error->code;
        return "shell: " + std::get<ShellError>(answer).text;
    }

    AppHandle app_;
    std::mutex mutex_;
    std::condition_variable all_answered_;
    int started_ = 0;
    int answered_ = 0;
    std::map<std::string, int> by_kind_;
};

Json timeline_request() {
    constexpr double kDay = 86400000.0;
    const double from = 1.7e12;
    Json boundaries = Json::array();
    for (int day = 0; day <= 30; ++day)
        boundaries.push_back(from + day * kDay);
    return {{"request",
             {{"from", nullptr},
              {"to", nullptr},
              {"month_from", from},
              {"month_to", from + 30 * kDay},
              {"day_boundaries", boundaries},
              {"filter", "all"},
              {"basis", "observed"},
              {"offset", 0}}}};
}

TEST(CommandBurst, AThousandCommandsAtOnceAllAnswerWithinAFewDescriptors) {
    AppHarness harness;
    ASSERT_TRUE(harness.setup);
    // A managed folder of a thousand files, so that the reads have rows to read.
    const std::string folder = harness.data_home() + "/files";
    std::filesystem::create_directories(folder);
    for (int i = 0; i < 1000; ++i)
        std::ofstream(folder + "/file" + std::to_string(i) + ".txt") << i;
    core::Store& store = *harness.runtime().store;
    ASSERT_TRUE(core::add_location(store, folder));
    ASSERT_TRUE(harness.settle());

    store.connections.close_idle();
    const size_t at_rest = open_descriptors();
    // Room for what the store may hold at once (three descriptors a connection: the database,
    // its log and its shared memory), and a little more; far less than a connection per thread
    // of the blocking pool.
    const size_t slots = store.connections.gate().slots();
    const DescriptorLimit limit(at_rest + 3 * (slots + 1) + 6);
    ASSERT_TRUE(limit.set());

    Burst burst(harness.app);
    const struct {
        const char* name;
        Json args;
    } calls[] = {
        {"overview", Json::object()},
        {"resources", {{"query", {{"kind", "all"}, {"mode", "all"}, {"offset", 0}}}}},
        {"notes", Json::object()},
        {"timeline", timeline_request()},
    };
    constexpr int kCalls = 1000;
    for (int i = 0; i < kCalls; ++i) {
        const auto& call = calls[i % std::size(calls)];
        burst.start(call.name, call.args);
    }
    const auto answers = burst.answers();
    EXPECT_EQ(answers, (std::map<std::string, int>{{"result", kCalls}, {"unanswered", 0}}));

    ASSERT_TRUE(harness.settle());
    store.connections.close_idle();
    EXPECT_EQ(open_descriptors(), at_rest);
}

}  // namespace
}  // namespace ferncrest::app
