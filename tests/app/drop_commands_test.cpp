// The drop protocol and the commands with file dialogs, run through the real router on a
// temporary library, with the fake shell answering the dialogs from a script.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/app_state.h"
#include "app/command_call.h"
#include "app/drop_protocol.h"
#include "app/router.h"
#include "app/runtime.h"
#include "core/library/open_store.h"
#include "core/locations/location_jobs.h"
#include "core/store/store_open.h"
#include "tests/support/fake_services.h"
#include "tests/support/fake_shell.h"
#include "tests/support/patience.h"
#include "tests/support/temp_dir.h"

namespace ferncrest::app {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;
using testing::AnswerLog;
using testing::FakeShell;

using Events = std::vector<std::pair<std::string, std::string>>;

// Flattens the three kinds of answer into one string, so tests can compare with plain text: JSON
// as it stands, "error" plus the code, or "shell" plus the message.
std::string answer_text(const Answer& answer) {
    if (const auto* text = std::get_if<JsonText>(&answer)) {
        return text->text;
    }
    if (const auto* error = std::get_if<core::AppError>(&answer)) {
        return "error " + error->code;
    }
    return "shell " + std::get<ShellError>(answer).text;
}

class DropCommandsTest : public ::testing::Test {
  protected:
    // The folders and the store come first, because the state is built around the open store. The
    // state is installed in the application before a command runs, and the window "main" must
    // exist because calls and events are sent in its name.
    void SetUp() override {
        std::filesystem::create_directories(dir_.path() / "managed");
        std::filesystem::create_directories(dir_.path() / "loose");
        auto store = core::open_store(dir_.file("data/ferncrest.sqlite3"), services_.services());
        ASSERT_TRUE(store) << store.error().code;
        AppState state;
        state.runtime = std::make_shared<Runtime>(*store, library_work());
        state_ = std::make_shared<const AppState>(std::move(state));
        application_->state().set(state_);
        shell_->add_window("main");
    }
    // Jobs hold the application until they are destroyed on their pool thread; the last holder
    // must be the test, or the pool would be torn down from one of its own threads.
    void TearDown() override {
        // Waits for background jobs to let go of the application. The two holders left over fit
        // the fixture's own application_ and the handle app_ made from it.
        testing::eventually([&] { return application_.use_count() <= 2; });
        application_->tasks().join();
    }

    // The stream is a temporary that closes at the end of its statement, so the text is on disk
    // before the path is returned.
    std::string write_file(const std::string& relative) {
        std::string path = dir_.file(relative);
        std::ofstream(path) << "text";
        return path;
    }

    // Registers a folder directly in the store, without a dialog or a command, and returns the
    // location's id, or an empty string after recording a failure.
    std::string manage(const std::string& relative) {
        auto id = core::add_location(*state_->runtime->store, dir_.file(relative));
        EXPECT_TRUE(id);
        return id ? *id : "";
    }

    // Sends a command through the router as if from the window "main" and waits for its answer,
    // which need not arrive before invoke_router returns. If none comes, a made-up shell error is
    // returned, so the comparison in the test fails with readable text.
    Answer call(const std::string& name, json args) {
        AnswerLog log;
        CommandCall c{name, CallArgs(std::move(args)), "main", log.reply()};
        EXPECT_TRUE(invoke_router(app_, c));
        auto answers = log.wait_for(1);
        EXPECT_EQ(answers.size(), 1u) << name;
        return answers.empty() ? Answer(ShellError{"no answer"}) : answers.front();
    }
    std::string call_text(const std::string& name, json args) {
        return answer_text(call(name, std::move(args)));
    }

    // Events emitted since the last call of this function.
    Events new_events() {
        // Works on one snapshot for both the slice and the new mark. Asking the shell for its
        // event count a second time could step over an event emitted in between.
        Events all = shell_->events();
        Events fresh(all.begin() + static_cast<std::ptrdiff_t>(seen_), all.end());
        seen_ = all.size();
        return fresh;
    }
    // Waits until `event` was emitted; all events since the last look.
    Events wait_for_event(const std::string& event) {
        // Looks from seen_ onward without moving it, so the result also holds the events that came
        // before the awaited one, in order.
        const bool emitted = testing::eventually([&] {
            const Events all = shell_->events();
            return std::any_of(all.begin() + static_cast<std::ptrdiff_t>(seen_), all.end(),
                               [&](const auto& e) { return e.first == event; });
        });
        EXPECT_TRUE(emitted) << "no " << event;
        return new_events();
    }

    // Feeds the event to the same handler for window events the application uses, on the test's
    // own thread.
    void window_event(const WindowEvent& event) { handle_window_event(app_, "main", event); }

    // Drops `paths`, waits for the screening, and gives the drop's token.
    std::string drop(const std::vector<std::string>& paths) {
        window_event(DragDrop{paths, {10, 20}});
        Events events = wait_for_event("files-dropped");
        // A drop gives three events: the drag ends, the drop starts with its token, and the drop
        // is reported again with the same payload once screening is over. The size is checked
        // before the events are indexed.
        EXPECT_GE(events.size(), 3u);
        if (events.size() < 3) {
            return "";
        }
        EXPECT_EQ(events[0], Events::value_type("files-drag-left", "null"));
        EXPECT_EQ(events[1].first, "files-drop-started");
        EXPECT_EQ(events[2].first, "files-dropped");
        EXPECT_EQ(events[1].second, events[2].second);
        // The token is made by the handler and is known to the test only through this payload. The
        // import and cancel commands need it to name the drop.
        return json::parse(events[1].second).at("token").get<std::string>();
    }

    // Members are destroyed in reverse order, so the temporary folder outlives the state and
    // application that use files in it. shell_, application_ and app_ must also keep this order,
    // as each is initialised from the one before.
    testing::TempDir dir_;
    testing::FakeServices services_;
    std::shared_ptr<FakeShell> shell_ = std::make_shared<FakeShell>();
    std::shared_ptr<Application> application_ = testing::fake_application(shell_);
    AppHandle app_{application_};
    std::shared_ptr<const AppState> state_;
    // Number of events already handed to a test. new_events() moves it forward, and
    // wait_for_event() starts its search from it.
    size_t seen_ = 0;
};

// Pulls the per-file status out of an import answer, in order. An answer that is not an object,
// such as an error text or "null", is recorded as a failure and gives an empty list, instead of
// making the JSON parser throw.
std::vector<std::string> statuses(const std::string& answer) {
    std::vector<std::string> out;
    if (!answer.starts_with("{")) {
        ADD_FAILURE() << answer;
        return out;
    }
    const json parsed = json::parse(answer);
    for (const auto& item : parsed.at("items")) {
        out.push_back(item.at("status").get<std::string>());
    }
    return out;
}

// A drag-over event carries no paths, so its count comes from the last enter event. It is 0 before
// an enter and again after a leave. The count is of paths as given: "/a", "/b", "/a" makes 3.
TEST_F(DropCommandsTest, DragsAreReportedWithTheirPositionAndCount) {
    window_event(DragOver{{1, 2}});
    window_event(DragEnter{{"/a", "/b", "/a"}, {12.5, 40}});
    window_event(DragOver{{13, 41}});
    window_event(DragLeave{});
    window_event(DragOver{{14, 42}});
    Events events = new_events();
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0], Events::value_type("files-dragging", R"({"x":1.0,"y":2.0,"count":0})"));
    // Compared as parsed JSON, where 40 and 40.0 are equal, while the first event above is
    // compared as text and fixes the form "1.0".
    EXPECT_EQ(json::parse(events[1].second), json::parse(R"({"x":12.5,"y":40,"count":3})"));
    EXPECT_EQ(json::parse(events[2].second).at("count"), 3);
    EXPECT_EQ(events[3], Events::value_type("files-drag-left", "null"));
    EXPECT_EQ(json::parse(events[4].second).at("count"), 0);
}

TEST_F(DropCommandsTest, ARefusedDropLeavesTheEarlierDropUsable) {
    const std::string file = write_file("loose/a.txt");
    // The same file twice: the answer at the end has a single item, so repeated paths are merged
    // within a drop.
    const std::string token = drop({file, file});

    // One path above the limit of 1,000, then an empty drop below the minimum of 1. Both are
    // refused in the handler, and neither may replace the drop that is waiting.
    window_event(DragDrop{std::vector<std::string>(1001, file), {1, 1}});
    window_event(DragDrop{{}, {1, 1}});
    Events events = new_events();
    ASSERT_EQ(events.size(), 4u);
    // The four events are two pairs, starting at 0 and 2: the drag is ended first so that the
    // window can clear its display, then the error follows.
    for (size_t i : {0u, 2u}) {
        EXPECT_EQ(events[i].first, "files-drag-left");
        EXPECT_EQ(events[i + 1].first, "operation-error");
        EXPECT_EQ(json::parse(events[i + 1].second).at("message_en"),
                  "Drop between 1 and 1,000 files at a time.");
    }
    // The token of the first drop still works. No dialog answer has been scripted, so the file
    // remains unauthorised instead of the drop being reported as expired.
    std::string answer =
        call_text("import_drop", {{"token", token}, {"authorize", true}, {"language", "zh"}});
    EXPECT_EQ(statuses(answer), (std::vector<std::string>{"not_authorized"}))
        << "nothing confirmed yet";
}

// The first import call adds what lies in a managed location and keeps the rest pending. Later
// calls work on that remainder until it is empty, and then the drop no longer exists.
TEST_F(DropCommandsTest, TwoStepImportKeepsOnlyUnauthorisedFiles) {
    manage("managed");
    const std::string inside = write_file("managed/in.txt");
    const std::string outside = write_file("loose/out.txt");
    const std::string token = drop({inside, outside, outside});
    // Moves the event mark past the drop, so that the count checked after the import covers the
    // import alone.
    new_events();

    std::string first = call_text(
        "import_drop",
        {{"token", token}, {"authorize", false}, {"language", "en"}, {"workspaceId", nullptr}});
    // Three paths were dropped and two items come back, since the repeated path is merged. The
    // file inside the managed folder needs no authorisation.
    EXPECT_EQ(statuses(first), (std::vector<std::string>{"added", "not_authorized"}));
    EXPECT_EQ(json::parse(first).at("items")[1].at("path"), outside);
    // With authorize set to false the command must not ask, even though a file is left
    // unauthorised.
    EXPECT_TRUE(shell_->fake_dialogs().boxes().empty());
    Events events = new_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, "catalog-changed");

    // The destination was fixed by the first call.
    EXPECT_EQ(call_text("import_drop", {{"token", token},
                                        {"workspaceId", "00000000-0000-4000-8000-0000000000aa"},
                                        {"authorize", true},
                                        {"language", "en"}}),
              "error drop_target_changed");

    // A declined box imports without authorisation: the file stays pending.
    shell_->fake_dialogs().script(false);
    std::string declined =
        call_text("import_drop", {{"token", token}, {"authorize", true}, {"language", "en"}});
    // One item, not two: the file added by the first call has left the drop. The workspace id is
    // absent here and was null before, and both count as the same destination.
    EXPECT_EQ(statuses(declined), (std::vector<std::string>{"not_authorized"}));
    auto boxes = shell_->fake_dialogs().boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Authorize selected files");
    EXPECT_EQ(boxes[0].ok_label, "Authorize files");
    EXPECT_EQ(boxes[0].cancel_label, "Cancel");
    EXPECT_EQ(boxes[0].parent_window, "main");
    EXPECT_EQ(new_events().size(), 1u);  // catalog-changed

    shell_->fake_dialogs().script(true);
    std::string confirmed =
        call_text("import_drop", {{"token", token}, {"authorize", true}, {"language", "zh"}});
    // The language may change from call to call. It affects the wording of the box and is not
    // fixed with the destination.
    EXPECT_EQ(statuses(confirmed), (std::vector<std::string>{"added"}));
    EXPECT_EQ(shell_->fake_dialogs().boxes().back().title, "授权所选文件");
    EXPECT_EQ(shell_->fake_dialogs().boxes().back().ok_label, "授权文件");

    // Nothing is left: the drop is gone.
    EXPECT_EQ(call_text("import_drop", {{"token", token}, {"authorize", true}, {"language", "zh"}}),
              "error expired_drop");
    // Cancelling a drop that no longer exists answers false and is not an error.
    EXPECT_EQ(call_text("cancel_drop", {{"token", token}}), "false");
}

TEST_F(DropCommandsTest, ADropExpiresAtItsFirstClaimAfter300Seconds) {
    const std::string file = write_file("loose/a.txt");
    std::string token = drop({file});
    // The fake clock stands at 299.9 seconds after the drop, and the claim still succeeds. The 0.1
    // seconds added below bring it to exactly 300, which already counts as expired. The claim in
    // between does not extend the time.
    services_.clock.advance(milliseconds(299'900));
    EXPECT_EQ(statuses(call_text("import_drop",
                                 {{"token", token}, {"authorize", false}, {"language", "en"}})),
              (std::vector<std::string>{"not_authorized"}));
    services_.clock.advance(milliseconds(100));
    // A claim naming another token still clears the expired drop.
    EXPECT_EQ(
        call_text("import_drop", {{"token", "other"}, {"authorize", true}, {"language", "en"}}),
        "error expired_drop");
    // False shows that the drop has been removed, not just refused, by the claim that named
    // another token.
    EXPECT_EQ(call_text("cancel_drop", {{"token", token}}), "false");
    EXPECT_TRUE(shell_->fake_dialogs().boxes().empty());
}

TEST_F(DropCommandsTest, AScreeningDropCanBeCancelledButNotImported) {
    {
        // The inner block releases the lock before the commands run, because they need the same
        // slot and would otherwise wait for this test.
        auto slot = state_->drops->lock();
        ASSERT_TRUE(slot);
        // Puts a drop into its screening state by hand, without starting a job, so the test
        // decides when screening ends and no timing is involved.
        ASSERT_TRUE(begin_drop(**slot, {"/x"}, "t1", services_.clock.monotonic_now()));
    }
    EXPECT_EQ(call_text("import_drop", {{"token", "t1"}, {"authorize", false}, {"language", "en"}}),
              "error drop_preparing");
    // A token that does not match leaves the drop in place, as the successful cancel on the next
    // line shows.
    EXPECT_EQ(call_text("cancel_drop", {{"token", "t2"}}), "false");
    EXPECT_EQ(call_text("cancel_drop", {{"token", "t1"}}), "true");
    // The screening that ends after the cancel stores nothing and says nothing.
    check_drop_job(app_, *state_, {"/x"}, "t1", {0, 0});
    EXPECT_TRUE(new_events().empty());
    EXPECT_EQ(call_text("import_drop", {{"token", "t1"}, {"authorize", false}, {"language", "en"}}),
              "error expired_drop");
}

// Once the shared drop state is poisoned, commands answer with an internal error instead of
// waiting or crashing, and window events are still reported as far as possible without it.
TEST_F(DropCommandsTest, AnUnusableDropStateIsAnInternalError) {
    state_->drops->poison();
    EXPECT_EQ(call_text("cancel_drop", {{"token", "t"}}), "error internal_error");
    EXPECT_EQ(call_text("import_drop", {{"token", "t"}, {"authorize", false}, {"language", "en"}}),
              "error internal_error");
    window_event(DragEnter{{"/a"}, {1, 1}});
    window_event(DragOver{{1, 1}});
    window_event(DragDrop{{"/a"}, {1, 1}});
    Events events = new_events();
    ASSERT_EQ(events.size(), 4u);
    // The enter event counts its own paths and so still says 1. The drag-over event would need the
    // remembered count, which cannot be read, and reports 0.
    EXPECT_EQ(json::parse(events[0].second).at("count"), 1);
    EXPECT_EQ(json::parse(events[1].second).at("count"), 0);
    EXPECT_EQ(events[2].first, "files-drag-left");
    // The drag is ended for the window even though the drop fails, so its display does not stay in
    // the dragging state.
    EXPECT_EQ(events[3].first, "operation-error");
    EXPECT_EQ(json::parse(events[3].second).at("code"), "internal_error");
}

TEST_F(DropCommandsTest, ArgumentsAreCheckedBeforeAnyWork) {
    struct Case {
        const char* command;
        json args;
        // Empty means that the exact wording is left open and only the opening words of the
        // message are checked.
        std::string expected;
    };
    const std::string missing_token =
        "shell invalid args `token` for command `import_drop`: command import_drop missing "
        "required key token";
    // Covers missing keys, null, wrong types and unknown values such as the language "fr".
    // Arguments given as an array are treated like an object without the key and produce the same
    // text.
    const Case cases[] = {
        {"import_drop", json::object(), missing_token},
        {"import_drop", json::array(), missing_token},
        {"import_drop", {{"token", nullptr}, {"authorize", true}, {"language", "en"}}, ""},
        {"import_drop", {{"token", 5}, {"authorize", true}, {"language", "en"}}, ""},
        {"import_drop", {{"token", "t"}, {"workspaceId", 3}, {"authorize", true}}, ""},
        {"import_drop", {{"token", "t"}, {"authorize", "yes"}, {"language", "en"}}, ""},
        {"import_drop", {{"token", "t"}, {"authorize", true}}, ""},
        {"import_drop", {{"token", "t"}, {"authorize", true}, {"language", "fr"}}, ""},
        {"cancel_drop", json::object(),
         "shell invalid args `token` for command `cancel_drop`: command cancel_drop missing "
         "required key token"},
        {"cancel_drop", {{"token", false}}, ""},
        {"pick_files", {{"workspaceId", nullptr}}, ""},
        {"pick_files", {{"workspaceId", json::array()}, {"language", "en"}}, ""},
        {"pick_root", {{"language", nullptr}}, ""},
        {"pick_root", {{"language", "en"}, {"suggestion", "home"}}, ""},
    };
    for (const Case& c : cases) {
        std::string answer = call_text(c.command, c.args);
        if (!c.expected.empty()) {
            EXPECT_EQ(answer, c.expected) << c.command << " " << c.args.dump();
        } else {
            EXPECT_TRUE(answer.starts_with("shell invalid args `")) << answer;
        }
    }
    // No dialog and no event in any of the cases: the arguments are refused before the command has
    // an effect the user could notice.
    EXPECT_TRUE(shell_->fake_dialogs().shown().empty());
    EXPECT_TRUE(new_events().empty());
}

TEST_F(DropCommandsTest, PickedFilesAreAddedUnderGrants) {
    const std::string a = write_file("loose/a.txt");
    const std::string b = write_file("loose/b c.txt");
    auto& dialogs = shell_->fake_dialogs();

    // An empty alternative in the script stands for a dialog closed without a choice. The command
    // then answers null, changes nothing and announces nothing.
    dialogs.script(std::monostate{});
    EXPECT_EQ(call_text("pick_files", {{"language", "zh"}}), "null");
    EXPECT_TRUE(new_events().empty());

    dialogs.script(std::vector<std::string>{a, "file://" + dir_.file("loose/b%20c.txt"),
                                            dir_.file("loose/gone.txt")});
    std::string picked = call_text("pick_files", {{"language", "en"}, {"workspaceId", nullptr}});
    // A missing file fails by itself and does not stop the others from being added.
    EXPECT_EQ(statuses(picked), (std::vector<std::string>{"added", "added", "failed"}));
    EXPECT_EQ(json::parse(picked).at("items")[1].at("path"), b);
    Events events = new_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, "catalog-changed");

    // An entry that is not local is treated differently from a missing file: it refuses the whole
    // selection, so the valid first path is not added either.
    dialogs.script(std::vector<std::string>{a, "https://example.com/a.txt"});
    EXPECT_EQ(call_text("pick_files", {{"language", "en"}}), "error invalid_input");
    EXPECT_TRUE(new_events().empty());

    auto shown = dialogs.file_dialogs();
    // Three dialogs for three calls: even the refused selection was shown first, since the entries
    // are known only after the user has chosen.
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].title, "选择本地文件");
    EXPECT_EQ(shown[1].title, "Choose local files");
    EXPECT_FALSE(shown[1].start_folder);
    EXPECT_TRUE(dialogs.boxes().empty());  // picking is the authorisation
}

TEST_F(DropCommandsTest, APickedFolderBecomesAManagedLocation) {
    auto& dialogs = shell_->fake_dialogs();
    // Gives the fake shell a documents folder and no downloads folder, so both outcomes of a
    // suggestion can be tried.
    dialogs.set_known_folder(platform::KnownFolder::documents, dir_.file("loose"));

    dialogs.script(std::monostate{});
    EXPECT_EQ(call_text("pick_root", {{"language", "en"}, {"suggestion", "documents"}}), "null");
    EXPECT_TRUE(new_events().empty());

    // No known folder: refused before any dialog.
    EXPECT_EQ(call_text("pick_root", {{"language", "en"}, {"suggestion", "downloads"}}),
              "error resource_unavailable");

    dialogs.script("file://" + dir_.file("managed"));
    std::string id = call_text("pick_root", {{"language", "zh"}, {"suggestion", nullptr}});
    // The answer is the new location's id as a JSON string, quotes included, and is later compared
    // in that form.
    ASSERT_TRUE(json::parse(id).is_string()) << id;
    // Announced, the watcher told to check the locations, and the new one queued for its scan.
    Events events = wait_for_event("scan-progress");
    // The wait ends at the scan's first progress event, while the change to the catalogue was
    // announced earlier and is therefore at index 0.
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0].first, "catalog-changed");
    EXPECT_TRUE(state_->runtime->roots_changed.load());
    // The same folder again answers the same location.
    dialogs.script(dir_.file("managed"));
    // Picking a folder that is already managed is not an error and creates no second location.
    EXPECT_EQ(call_text("pick_root", {{"language", "en"}}), id);

    dialogs.script(std::string("smb://server/share"));
    EXPECT_EQ(call_text("pick_root", {{"language", "en"}}), "error invalid_input");

    auto shown = dialogs.file_dialogs();
    // Five calls and four dialogs: the request for the unknown downloads folder was refused before
    // one was opened.
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0].title, "Choose a managed location");
    // The suggestion sets the folder the dialog opens in. A null suggestion, as in the second
    // dialog, leaves the start folder unset.
    EXPECT_EQ(shown[0].start_folder, dir_.file("loose"));
    EXPECT_EQ(shown[1].title, "选择管理位置");
    EXPECT_FALSE(shown[1].start_folder);
}

}  // namespace
}  // namespace ferncrest::app
