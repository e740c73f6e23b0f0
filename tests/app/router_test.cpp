/*
 * Checks how a named command travels from the shell to its single answer. The router looks the
 * name up, runs the command on the main thread, as a task or as a blocking job, and takes over the
 * call's reply; an unknown name leaves the reply with the caller. Further tests cover the parts
 * this rests on: the reply that answers when dropped, the state slot filled once by set up, exit
 * handling, and the data folder. Answers may come from other threads, so tests wait on an
 * AnswerLog, and join the tasks where a late answer would matter.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "app/app_state.h"
#include "app/command_call.h"
#include "app/command_frame.h"
#include "app/command_hooks.h"
#include "app/config/commands.h"
#include "app/data_location.h"
#include "app/router.h"
#include "app/startup.h"
#include "core/store/store.h"
#include "tests/support/app_harness.h"
#include "tests/support/fake_shell.h"
#include "updates/update_state.h"

namespace ferncrest::app {
namespace {

using testing::AnswerLog;
using testing::FakeShell;

// Its code differs from internal_error, so a core refusal can be told from a failed background
// task.
core::AppError refused_by_the_core() {
    return core::AppError::make("conflict", "冲突", "Conflict.");
}

// Turns each kind of answer into a prefix and a short text, so that tests can compare kinds and
// contents as one string. Errors show only their code. The final std::get throws if an alternative
// other than these three is ever added.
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
    // Must be declared before app_, which is built from harness_.application; members are
    // initialized in declaration order.
    testing::AppHarness harness_;
    AppHandle app_{harness_.application};
    AnswerLog log_;

    // The arguments are empty, so a command that needs some may answer with a refusal. Tests using
    // this look at routing and the number of answers, not at success.
    CommandCall call(std::string name) {
        return CommandCall{std::move(name), {}, "main", log_.reply()};
    }
};

// Names match exactly: case, a hyphen, a trailing space or an extra letter makes a different name.
// When the router returns false the reply is still pending and the caller has to answer it.
TEST_F(RouterTest, NamesThatAreNotCommandsAreLeftUnanswered) {
    for (const char* name : {"search-page", "Search_page", "search_page ", "search_pagex", "",
                             "window:close", "allow-search-page"}) {
        CommandCall c = call(name);
        EXPECT_FALSE(invoke_router(app_, c)) << name;
        EXPECT_FALSE(config::is_command_name(name)) << name;
        EXPECT_TRUE(c.reply.pending()) << name;
        c.reply.refuse("refused");  // the shell answers it
    }
    EXPECT_EQ(log_.wait_for(7).size(), 7u);
}

// Only the two short groups are listed. Blocking jobs have no entry and are checked by number: 28
// names less 5 on the main thread and 5 tasks leaves 18. A new command means updating these
// counts.
TEST_F(RouterTest, TheTableSaysWhereEachCommandRuns) {
    const std::map<Runs, std::set<std::string_view>> expected = {
        {Runs::main_thread,
         {"begin_search_session", "cancel_search", "set_update_automatic", "take_update_resume",
          "update_status"}},
        {Runs::task,
         {"cancel_drop", "check_update", "fetch_web_metadata", "install_update", "rescan"}},
    };
    auto names = command_names();
    ASSERT_EQ(names.size(), 28u);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_EQ(names.front(), "backup");
    EXPECT_EQ(names.back(), "write_note");
    std::map<Runs, size_t> counts;
    for (std::string_view name : names) {
        auto runs = where_runs(name);
        ASSERT_TRUE(runs) << name;
        ++counts[*runs];
        // Membership alone would not notice a command missing from a group; the counts after the
        // loop do.
        auto kind = expected.find(*runs);
        if (kind != expected.end()) {
            EXPECT_TRUE(kind->second.contains(name)) << name;
        }
        EXPECT_TRUE(config::is_command_name(name)) << name;
    }
    EXPECT_EQ(counts[Runs::main_thread], 5u);
    EXPECT_EQ(counts[Runs::task], 5u);
    EXPECT_EQ(counts[Runs::blocking_job], 18u);
}

// Of 28 commands two are skipped, so the shared log must end with 26 answers. The five main-thread
// commands are called twice, first with a log of their own and then again with the shared one.
TEST_F(RouterTest, EveryCommandIsAnsweredExactlyOnce) {
    ASSERT_TRUE(harness_.setup);
    size_t on_main = 0;
    for (std::string_view name : command_names()) {
        if (name == "check_update" || name == "fetch_web_metadata") {
            continue;  // with arguments they reach the network
        }
        if (where_runs(name) == Runs::main_thread) {
            // A separate log lets the count be read at once, without waiting, which shows that the
            // answer came before invoke_router returned.
            AnswerLog own;
            CommandCall c{std::string(name), {}, "main", own.reply()};
            ASSERT_TRUE(invoke_router(app_, c)) << name;
            EXPECT_EQ(own.answers().size(), 1u) << name;  // answered inside the router
            ++on_main;
        }
        CommandCall c = call(std::string(name));
        ASSERT_TRUE(invoke_router(app_, c)) << name;
        EXPECT_FALSE(c.reply.pending()) << name;  // the router took the reply
    }
    EXPECT_EQ(on_main, 5u);
    EXPECT_EQ(log_.wait_for(26).size(), 26u);
    harness_.settle();
    harness_.application->tasks().join();  // every task has ended: no second answer can come
    EXPECT_EQ(log_.answers().size(), 26u);
}

// Without set up the commands are still recognized, so the call returns true, but the missing
// state is reported as a shell text and not as a coded error. The indexes rely on the answers
// arriving in call order.
TEST(Router, ACallBeforeSetUpIsAnsweredWithTheShellText) {
    auto application = testing::fake_application(std::make_shared<FakeShell>());
    AnswerLog log;
    for (const char* name : {"overview", "update_status", "rescan"}) {
        CommandCall c{name, {}, "main", log.reply()};
        EXPECT_TRUE(application->call(c)) << name;
    }
    auto answers = log.wait_for(3);
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answer_text(answers[0]), "shell state not managed for command `overview`: AppState");
    EXPECT_EQ(answer_text(answers[2]), "shell state not managed for command `rescan`: AppState");
}

TEST_F(RouterTest, TheRoutedHookSeesEveryCallTheRouterTakesBeforeItsAnswer) {
    // Answers can be delivered from another thread than the one calling the hook, hence the mutex.
    // The struct is held by shared_ptr because the hook and the replies each keep a copy.
    struct Seen {
        std::mutex mutex;
        std::vector<std::string> lines;
        void add(std::string line) {
            std::lock_guard lock(mutex);
            lines.push_back(std::move(line));
        }
    };
    auto seen = std::make_shared<Seen>();
    auto hooks = std::make_shared<CommandHooks>();
    hooks->routed = [seen](std::string_view name) { seen->add("routed " + std::string(name)); };
    for (const char* name : {"document_tracking", "begin_search_session", "not_a_command"}) {
        Reply reply([seen, name](const Answer& answer) {
            // Keeps just the first word of the answer, such as "result", so that the contents of
            // the answer do not matter here.
            seen->add("answer " + std::string(name) + " " +
                      answer_text(answer).substr(0, answer_text(answer).find(' ')));
        });
        CommandCall c{name, {}, "main", std::move(reply)};
        bool routed = invoke_router(app_, c, hooks);
        EXPECT_EQ(routed, std::string_view(name) != "not_a_command");
        if (!routed) {
            c.reply.refuse("refused");
        }
    }
    // All work has to end before the lines are counted, otherwise the job's answer could still be
    // on its way.
    harness_.settle();
    harness_.application->tasks().join();
    std::lock_guard lock(seen->mutex);
    // Yields the number of lines when the text is not found. With five lines in all, a position
    // below 5 means that the line is present.
    auto position = [&](const std::string& line) {
        return std::find(seen->lines.begin(), seen->lines.end(), line) - seen->lines.begin();
    };
    // Two routed lines and three answers; the unknown name is answered by the test itself and
    // gives no routed line.
    EXPECT_EQ(seen->lines.size(), 5u) << ::testing::PrintToString(seen->lines);
    EXPECT_LT(position("routed document_tracking"), position("answer document_tracking result"));
    EXPECT_LT(position("routed begin_search_session"),
              position("answer begin_search_session result"));
    EXPECT_LT(position("answer not_a_command shell"), 5);
    EXPECT_EQ(std::count(seen->lines.begin(), seen->lines.end(), "routed not_a_command"), 0);
}

// A body first checks the call and then either refuses with a shell text or hands back a job. The
// refusal goes out unchanged, a job's value or error becomes the answer, and an exception is
// turned into internal_error instead of escaping.
TEST(CommandFrame, JobCommandsAnswerTheBodysRefusalOrTheJobsOutcome) {
    auto application = testing::fake_application(std::make_shared<FakeShell>());
    CommandContext context{AppHandle(application), std::make_shared<const AppState>(), nullptr};
    struct Case {
        JobBody body;
        std::string expected;
    };
    // Static so that the lambdas can count without capturing anything, and atomic because jobs may
    // run off the test's thread.
    static std::atomic<int> jobs_run{0};
    jobs_run = 0;  // the test may run more than once
    const Case cases[] = {
        {[](const CommandContext&, const CommandCall& call) -> PreparedJob {
             return unexpected(ShellError{"missing `query` for " + call.name});
         },
         "shell missing `query` for resources"},
        {[](const CommandContext&, const CommandCall&) -> PreparedJob {
             return Job([]() -> core::Result<JsonText> {
                 ++jobs_run;
                 return JsonText{"[1,2]"};
             });
         },
         "result [1,2]"},
        {[](const CommandContext&, const CommandCall&) -> PreparedJob {
             return Job([]() -> core::Result<JsonText> {
                 ++jobs_run;
                 return core::fail(refused_by_the_core());
             });
         },
         "error conflict"},
        {[](const CommandContext&, const CommandCall&) -> PreparedJob {
             return Job([]() -> core::Result<JsonText> {
                 // Counted before the throw, so the job that ends abnormally is one of the three
                 // expected at the end.
                 ++jobs_run;
                 throw std::runtime_error("abnormal end");
             });
         },
         "error internal_error"},
    };
    for (const Case& c : cases) {
        AnswerLog log;
        // The command is built as a task and spawned; its answer therefore has to be waited for.
        // The log is new for each case, so the first answer in it belongs to this case.
        application->tasks().spawn(
            run_job_command(c.body, context, CommandCall{"resources", {}, "main", log.reply()}));
        auto answers = log.wait_for(1);
        ASSERT_EQ(answers.size(), 1u) << c.expected;
        EXPECT_EQ(answer_text(answers[0]), c.expected);
    }
    EXPECT_EQ(jobs_run, 3);  // the refused call ran no job
    application->tasks().join();
}

// The first answer wins and later ones are ignored. A reply destroyed or overwritten while
// unanswered reports a failed background task, so a caller is not left waiting.
TEST(Reply, AnsweredOnceAndNeverLeftUnanswered) {
    AnswerLog log;
    {
        Reply reply = log.reply();
        reply.result(JsonText{R"({"a":1})"});
        reply.error(refused_by_the_core());  // ignored
        EXPECT_FALSE(reply.pending());
    }
    { Reply dropped = log.reply(); }
    {
        Reply first = log.reply();
        Reply second = log.reply();
        // After the move, second no longer owns an answer and stays silent when destroyed. That
        // leaves four answers: the result, the dropped reply, the overwritten one, then "no".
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
    // The text is compared byte for byte, which fixes the key order and the Chinese message as
    // plain UTF-8 without escapes.
    EXPECT_EQ(to_json_text(background_task_failed()).text,
              "{\"code\":\"internal_error\",\"message\":\"后台任务未能完成\",\"message_en\":"
              "\"The background task could not be completed.\"}");
}

// Before set up, get returns null. A second set returns false and keeps the first state, so a
// pointer obtained earlier stays the current one.
TEST(AppStateSlot, SetOnceAndNeverReplaced) {
    AppStateSlot slot;
    EXPECT_EQ(slot.get(), nullptr);
    auto first = std::make_shared<const AppState>();
    EXPECT_TRUE(slot.set(first));
    EXPECT_FALSE(slot.set(std::make_shared<const AppState>()));
    EXPECT_EQ(slot.get(), first);
}

// An exit without a code, or with code 0, is held back while the main window exists and becomes a
// request to close that window. Other codes, such as 1 or -3, and an exit without a main window go
// through untouched.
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
        auto application = testing::fake_application(shell);
        if (c.main_exists) {
            shell->add_window("main");
        }
        // When the close cannot be delivered the exit is still prevented, and an operation-error
        // event tells the user interface about it.
        shell->set_close_delivers(c.close_delivers);
        // Kept in a variable because run_event records its decision in the event, which is read
        // back afterwards.
        RunEvent event = ExitRequested(c.code);
        application->run_event(event);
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
    // Another kind of event must not close the window, even though main exists.
    auto shell = std::make_shared<FakeShell>();
    auto application = testing::fake_application(shell);
    shell->add_window("main");
    RunEvent ready = Ready{};
    application->run_event(ready);
    EXPECT_TRUE(shell->close_requests().empty());
}

// XDG_DATA_HOME is used only when it is an absolute path; empty or relative values fall back to
// .local/share under HOME. HOME must be absolute too, so with "relative" and "also/relative" there
// is no folder and the call fails. The variables come from a map, which keeps the real environment
// out of the test.
TEST(DataLocation, FollowsTheXdgRules) {
    struct Case {
        std::map<std::string, std::string> env;
        std::string expected;  // empty: fails
    };
    const Case cases[] = {
        {{{"XDG_DATA_HOME", "/data"}, {"HOME", "/home/u"}}, "/data/app.ferncrest.desktop"},
        {{{"HOME", "/home/u"}}, "/home/u/.local/share/app.ferncrest.desktop"},
        {{{"XDG_DATA_HOME", ""}, {"HOME", "/home/u"}},
         "/home/u/.local/share/app.ferncrest.desktop"},
        // Relative values are ignored, those that look like addresses among them.
        {{{"XDG_DATA_HOME", "data"}, {"HOME", "/home/u"}},
         "/home/u/.local/share/app.ferncrest.desktop"},
        {{{"XDG_DATA_HOME", "file:/tmp/x?mode=memory"}, {"HOME", "/home/u"}},
         "/home/u/.local/share/app.ferncrest.desktop"},
        {{{"XDG_DATA_HOME", "file:data"}, {"HOME", "/home/u"}},
         "/home/u/.local/share/app.ferncrest.desktop"},
        // An absolute path is an ordinary path, whatever characters it holds.
        {{{"XDG_DATA_HOME", "/tmp/file:x?mode=ro#y"}},
         "/tmp/file:x?mode=ro#y/app.ferncrest.desktop"},
        {{{"XDG_DATA_HOME", "relative"}, {"HOME", "also/relative"}}, ""},
        {{}, ""},
    };
    for (const Case& c : cases) {
        auto folder = app_data_folder("app.ferncrest.desktop", testing::environment(c.env));
        if (c.expected.empty()) {
            EXPECT_FALSE(folder) << (folder ? *folder : "");
            continue;
        }
        ASSERT_TRUE(folder) << c.expected << ": " << folder.error();
        EXPECT_EQ(*folder, c.expected);
        // Dereferenced without a check because the same environment has just produced a folder;
        // the database path only adds a file name to it.
        EXPECT_EQ(*database_location("app.ferncrest.desktop", testing::environment(c.env)),
                  c.expected + "/ferncrest.sqlite3");
    }
}

// The harness has already run set up when it is constructed, so the test reads its outcome. The
// registered state must point at the database and the updates folder below the harness's own data
// home.
TEST(Setup, OpensTheLibraryUnderTheDataFolderAndRegistersTheState) {
    testing::AppHarness harness;
    ASSERT_TRUE(harness.setup) << harness.setup.error();
    auto state = harness.application->state().get();
    ASSERT_NE(state, nullptr);
    ASSERT_NE(state->runtime, nullptr);
    ASSERT_NE(state->updates, nullptr);
    EXPECT_EQ(state->runtime->store->database_path, harness.database_path());
    EXPECT_TRUE(std::filesystem::exists(harness.database_path()));
    EXPECT_EQ(state->updates->cache_dir(),
              std::filesystem::path(harness.data_home()) / "app.ferncrest.desktop" / "updates");
    // This environment has a relative data home and no HOME to fall back on, so no data folder can
    // be worked out and set up must report failure.
    EXPECT_FALSE(setup_app(harness.app, testing::environment({{"XDG_DATA_HOME", "relative"}})));
}

}  // namespace
}  // namespace ferncrest::app
