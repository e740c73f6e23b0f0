#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <latch>
#include <stdexcept>
#include <thread>

#include "app/blocking_pool.h"
#include "app/command_call.h"
#include "app/command_frame.h"
#include "app/config/commands.h"
#include "app/managed_state.h"
#include "app/pending_commands.h"
#include "app/router.h"
#include "app/startup.h"
#include "core/store/store.h"
#include "tests/support/fake_shell.h"

namespace ferncrest::app {
namespace {

using testing::AnswerLog;
using testing::FakeShell;

std::string answer_text(const Answer& answer) {
    if (const auto* text = std::get_if<JsonText>(&answer)) {
        return "result " + text->text;
    }
    if (const auto* error = std::get_if<core::AppError>(&answer)) {
        return "error " + error->code;
    }
    return "shell " + std::get<ShellError>(answer).text;
}

class RouterTest : public ::testing::Test {
  protected:
    std::shared_ptr<FakeShell> shell_ = std::make_shared<FakeShell>();
    AppHandle app_{shell_};
    AnswerLog log_;

    CommandCall call(std::string name) {
        return CommandCall{std::move(name), nlohmann::json::object(), "main", log_.reply()};
    }
};

TEST_F(RouterTest, NamesThatAreNotCommandsAreLeftUnanswered) {
    for (const char* name : {"search-page", "Search_page", "search_page ", "search_pagex", "",
                             "window:close", "allow-search-page"}) {
        CommandCall c = call(name);
        EXPECT_FALSE(invoke_router(app_, c)) << name;
        EXPECT_TRUE(c.reply.pending()) << name;
        c.reply.refuse("refused");  // the shell answers it
    }
    EXPECT_EQ(log_.wait_for(7).size(), 7u);
}

TEST_F(RouterTest, EveryCommandIsAnsweredExactlyOnce) {
    const std::set<std::string_view> main_thread = {"update_status", "set_update_automatic",
                                                    "take_update_resume", "cancel_search",
                                                    "begin_search_session"};
    size_t on_main = 0;
    for (const Route& route : routes()) {
        EXPECT_EQ(route.runs == Runs::main_thread, main_thread.contains(route.name)) << route.name;
        if (route.runs == Runs::main_thread) {
            AnswerLog own;
            CommandCall c{std::string(route.name), nlohmann::json::object(), "main", own.reply()};
            ASSERT_TRUE(invoke_router(app_, c)) << route.name;
            EXPECT_EQ(own.answers().size(), 1u) << route.name;  // answered inside the router
            ++on_main;
        }
        CommandCall c = call(std::string(route.name));
        ASSERT_TRUE(invoke_router(app_, c)) << route.name;
    }
    EXPECT_EQ(on_main, 5u);
    auto answers = log_.wait_for(28);
    ASSERT_EQ(answers.size(), 28u);
    for (const Answer& answer : answers) {
        ASSERT_TRUE(std::holds_alternative<core::AppError>(answer)) << answer_text(answer);
        EXPECT_EQ(std::get<core::AppError>(answer), command_not_available());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(log_.answers().size(), 28u);  // no second answer arrives later
}

TEST(Reply, AnsweredOnceAndNeverLeftUnanswered) {
    AnswerLog log;
    {
        Reply reply = log.reply();
        reply.result(JsonText{R"({"a":1})"});
        reply.error(command_not_available());  // ignored
        EXPECT_FALSE(reply.pending());
    }
    { Reply dropped = log.reply(); }
    {
        Reply first = log.reply();
        Reply second = log.reply();
        first = std::move(second);  // the overwritten reply answers as dropped
        first.refuse("no");
    }
    auto answers = log.answers();
    ASSERT_EQ(answers.size(), 4u);
    EXPECT_EQ(answer_text(answers[0]), "result {\"a\":1}");
    EXPECT_EQ(std::get<core::AppError>(answers[1]), background_task_failed());
    EXPECT_EQ(std::get<core::AppError>(answers[2]), background_task_failed());
    EXPECT_EQ(answer_text(answers[3]), "shell no");
    EXPECT_EQ(background_task_failed().message_en, "The background task could not be completed.");
    EXPECT_EQ(background_task_failed().message, "后台任务未能完成");
    EXPECT_EQ(to_json_text(background_task_failed()).text,
              "{\"code\":\"internal_error\",\"message\":\"后台任务未能完成\",\"message_en\":"
              "\"The background task could not be completed.\"}");
}

TEST(ManagedState, RegisteredOnceByType) {
    ManagedState state;
    EXPECT_EQ(state.get<int>(), nullptr);
    EXPECT_TRUE(state.manage(std::make_shared<int>(7)));
    EXPECT_FALSE(state.manage(std::make_shared<int>(8)));
    EXPECT_TRUE(state.manage(std::make_shared<std::string>("x")));
    ASSERT_NE(state.get<int>(), nullptr);
    EXPECT_EQ(*state.get<int>(), 7);
    EXPECT_EQ(*state.get<std::string>(), "x");
    EXPECT_EQ(state.get<double>(), nullptr);
}

// Awaits a job in a task on the runtime and hands its outcome back to the test thread.
template <class Work>
auto await_on_runtime(AsyncRuntime& runtime, BlockingPool& pool, Work work) {
    using Value = std::invoke_result_t<Work&>;
    std::promise<std::optional<Value>> promise;
    auto future = promise.get_future();
    runtime.spawn([](BlockingPool& p, Work w,
                     std::promise<std::optional<Value>> out) -> boost::asio::awaitable<void> {
        out.set_value(co_await p.run(std::move(w)));
    }(pool, std::move(work), std::move(promise)));
    return future;
}

TEST(BlockingPool, AJobThatThrowsDidNotComplete) {
    AsyncRuntime runtime(2);
    BlockingPool pool;
    auto ok = await_on_runtime(runtime, pool, [] { return 41 + 1; });
    auto thrown =
        await_on_runtime(runtime, pool, []() -> int { throw std::runtime_error("job failed"); });
    ASSERT_EQ(ok.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    ASSERT_EQ(thrown.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(ok.get(), std::optional<int>(42));
    EXPECT_EQ(thrown.get(), std::nullopt);
}

TEST(BlockingPool, AJobDroppedByThePoolDidNotComplete) {
    AsyncRuntime runtime(2);
    std::latch release(1);
    std::future<std::optional<int>> dropped;
    {
        BlockingPool pool(BlockingPool::Limits{1, std::chrono::milliseconds(10'000)});
        auto blocker = await_on_runtime(runtime, pool, [&] {
            release.wait();
            return 1;
        });
        dropped = await_on_runtime(runtime, pool, [] { return 2; });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        release.count_down();
        // Destroying the pool drops the queued job if its one thread has not taken it yet.
    }
    ASSERT_EQ(dropped.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    auto value = dropped.get();
    EXPECT_TRUE(value == std::nullopt || value == std::optional<int>(2));
}

TEST(BlockingPool, GrowsWhileJobsBlockAndLetsIdleThreadsGo) {
    BlockingPool pool(BlockingPool::Limits{64, std::chrono::milliseconds(100)});
    std::latch all_started(8);
    std::latch release(1);
    std::atomic<int> done{0};
    for (int i = 0; i < 8; ++i) {
        pool.submit([&] {
            all_started.count_down();
            release.wait();  // each job holds its thread, as an open dialog does
            ++done;
        });
    }
    all_started.wait();  // only possible when every job has a thread of its own
    EXPECT_GE(pool.thread_count(), 8u);
    release.count_down();
    for (int i = 0; i < 100 && done < 8; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(done, 8);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(pool.thread_count(), 0u);
    std::promise<int> again;
    pool.submit([&] { again.set_value(5); });  // a new thread is made on demand
    EXPECT_EQ(again.get_future().get(), 5);
}

TEST(CommandFrame, AJobThatDidNotCompleteAnswersInternalError) {
    auto shell = std::make_shared<FakeShell>();
    AppHandle app(shell);
    AnswerLog log;
    auto task = [](AppHandle a, Reply reply, bool fail) -> boost::asio::awaitable<void> {
        auto outcome = co_await run_job(a, [fail]() -> core::Result<int> {
            if (fail) {
                throw std::runtime_error("abnormal end");
            }
            return 3;
        });
        answer(reply, std::move(outcome), [](int v) { return JsonText{std::to_string(v)}; });
    };
    shell->runtime().spawn(task(app, log.reply(), false));
    auto answers = log.wait_for(1);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answer_text(answers[0]), "result 3");
    shell->runtime().spawn(task(app, log.reply(), true));
    answers = log.wait_for(2);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(std::get<core::AppError>(answers[1]), background_task_failed());
}

TEST(RunEvent, ExitRequestBecomesCloseRequestOfMain) {
    struct Case {
        std::optional<int> code;
        bool main_exists;
        bool close_delivers;
        bool prevented;
        size_t close_requests;
        bool operation_error;
    };
    const Case cases[] = {
        {std::nullopt, true, true, true, 1, false},
        {0, true, true, true, 1, false},
        {1, true, true, false, 0, false},
        {-3, true, true, false, 0, false},
        {std::nullopt, false, true, false, 0, false},
        {0, false, true, false, 0, false},
        {std::nullopt, true, false, true, 1, true},
    };
    for (const Case& c : cases) {
        auto shell = std::make_shared<FakeShell>();
        if (c.main_exists) {
            shell->add_window("main");
        }
        shell->set_close_delivers(c.close_delivers);
        RunEvent event = ExitRequested(c.code);
        handle_run_event(AppHandle(shell), event);
        const auto& exit = std::get<ExitRequested>(event);
        EXPECT_EQ(exit.prevented(), c.prevented);
        EXPECT_EQ(shell->close_requests().size(), c.close_requests);
        if (c.close_requests > 0) {
            EXPECT_EQ(shell->close_requests()[0], "main");
        }
        auto events = shell->events();
        EXPECT_EQ(!events.empty(), c.operation_error);
        if (c.operation_error) {
            ASSERT_EQ(events.size(), 1u);
            EXPECT_EQ(events[0].first, "operation-error");
            EXPECT_EQ(events[0].second, to_json_text(background_task_failed()).text);
        }
    }
    auto shell = std::make_shared<FakeShell>();
    shell->add_window("main");
    RunEvent ready = Ready{};
    handle_run_event(AppHandle(shell), ready);
    EXPECT_TRUE(shell->close_requests().empty());
}

TEST(Setup, OpensTheLibraryUnderTheDataFolder) {
    // XDG_DATA_HOME points the data folder into a temporary folder for this test.
    char pattern[] = "/tmp/ferncrest-setup-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    std::string root = pattern;
    const char* previous = std::getenv("XDG_DATA_HOME");
    std::string saved = previous ? previous : "";
    ::setenv("XDG_DATA_HOME", root.c_str(), 1);
    auto shell = std::make_shared<FakeShell>();
    auto done = setup_app(AppHandle(shell));
    if (previous) {
        ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
    } else {
        ::unsetenv("XDG_DATA_HOME");
    }
    ASSERT_TRUE(done) << done.error();
    auto store = shell->state().get<core::Store>();
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->database_path, root + "/app.ferncrest.desktop/ferncrest.sqlite3");
    EXPECT_TRUE(std::filesystem::exists(store->database_path));
    std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace ferncrest::app
