// The commands that change the library or act outside it (mutate, document tracking, open and
// reveal, backup and restore), through the real router, Runtime, workers and core on a temporary
// library, with the fake shell answering the dialogs and recording the opener.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include "app/folder_watch.h"
#include "core/locations/ingest.h"
#include "core/locations/location_jobs.h"
#include "tests/support/app_harness.h"
#include "tests/support/db_helpers.h"

namespace ferncrest::app {
namespace {

using testing::AppHarness;
using testing::CallOutcome;
using Json = nlohmann::json;
using Kind = CallOutcome::Kind;
using Names = std::vector<std::string>;

// Pads n to twelve digits, so 1 gives 00000000-0000-4000-8000-000000000001, a well-formed version
// 4 UUID. That is 36 characters and a terminator, which fit the buffer for any n from 0 to
// 999999999999. The same n gives the same id, which the conflict check below relies on.
std::string operation_id(int n) {
    char text[40];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
    return text;
}

// Wraps a change in the argument shape of the mutate command. Within one test each new change
// needs its own n, save_web's included, since an id used again for a different change is answered
// with a conflict.
Json mutation(int n, Json change) {
    return {{"request", {{"operation_id", operation_id(n)}, {"mutation", std::move(change)}}}};
}

// The names of the events only, answers left out.
Names events_of(const Names& names) {
    Names out;
    std::copy_if(names.begin(), names.end(), std::back_inserter(out),
                 [](const std::string& n) { return !n.starts_with("answer "); });
    return out;
}

// Each test gets its own fixture object and so its own harness and library; operation numbers and
// events do not carry over from one test to the next.
class LibraryCommandsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure here makes the test framework skip the test body, so no test runs on a
        // harness that did not start.
        ASSERT_TRUE(harness_.setup);
        harness_.settle();  // the first rescan
        // Must follow settle: the first rescan's events would otherwise land among those a test
        // compares exactly.
        harness_.forget_events();
    }

    std::string path(const std::string& relative) const {
        return harness_.data_home() + "/" + relative;
    }

    // A managed location over the new folder `relative`: its id.
    std::string manage(const std::string& relative) {
        std::filesystem::create_directories(path(relative));
        // Goes straight to the core, past the mutate command, so the command's announcement and
        // its roots_changed flag are not part of this step.
        auto id = core::add_location(*harness_.runtime().store, path(relative));
        EXPECT_TRUE(id) << id.error().code;
        return id ? *id : "";
    }

    // A granted file resource for the new file `relative`: its id.
    std::string grant_file(const std::string& relative) {
        // The temporary stream is closed at the end of this statement, so the content is on the
        // file before the import below reads it. Writing the file's own name gives files of
        // different names different contents.
        std::ofstream(path(relative)) << relative;
        core::Store& store = *harness_.runtime().store;
        auto added = core::import_files(store, core::collect_ingest_items(store, {path(relative)}),
                                        std::nullopt, true);
        // A failed import is recorded here without stopping the test; the caller then gets an
        // empty id.
        EXPECT_TRUE(added && added->front().resource_id);
        return added ? added->front().resource_id.value_or("") : "";
    }

    // A new web link: its id.
    std::string save_web(int n, const std::string& url) {
        CallOutcome saved = harness_.call(
            "mutate", mutation(n, {{"type", "save_web"}, {"name", "页面"}, {"url", url}}));
        EXPECT_EQ(saved.kind, Kind::result) << saved.value;
        return saved.value["id"].is_string() ? saved.value["id"].get<std::string>() : "";
    }

    Json workspace_names() {
        // Starts as an array and not as null, so a library without workspaces compares equal to
        // Json::array().
        Json names = Json::array();
        const CallOutcome overview = harness_.call("overview");
        for (const Json& w : overview.value["workspaces"]) {
            names.push_back(w["name"]);
        }
        return names;
    }

    AppHarness harness_;
};

// Builds the whole refusal text, in which command and key each appear twice. For backup and
// language it reads: invalid args `language` for command `backup`: command backup missing required
// key language.
std::string missing(const std::string& command, const std::string& key) {
    return "invalid args `" + key + "` for command `" + command + "`: command " + command +
           " missing required key " + key;
}

TEST_F(LibraryCommandsTest, ArgumentsAreRefusedWithTheShellsTextBeforeAnyWork) {
    struct Case {
        std::string command;
        Json args;
        std::string starts_with;
    };
    const std::string invalid = "invalid args `";
    // Absent keys are checked against the full text. For values that are present but unusable,
    // such as null, an unknown mutation type, a string for a boolean, a number for an id or a
    // language other than those supported, only the start is fixed, because the detail after it
    // depends on the value.
    const Case cases[] = {
        {"mutate", Json::object(), missing("mutate", "request")},
        {"mutate", {{"request", nullptr}}, invalid + "request` for command `mutate`"},
        {"mutate",
         {{"request", {{"operation_id", operation_id(1)}, {"mutation", {{"type", "nope"}}}}}},
         invalid + "request` for command `mutate`"},
        {"set_document_tracking", {{"enabled", true}}, missing("set_document_tracking", "rootId")},
        {"set_document_tracking",
         {{"rootId", "r"}, {"enabled", "yes"}},
         invalid + "enabled` for command `set_document_tracking`"},
        {"open_resource", Json::object(), missing("open_resource", "id")},
        {"reveal_resource", {{"id", 5}}, invalid + "id` for command `reveal_resource`"},
        {"backup", Json::object(), missing("backup", "language")},
        {"restore", {{"language", "fr"}}, invalid + "language` for command `restore`"},
        {"pick_relink", {{"language", "en"}}, missing("pick_relink", "id")},
        {"pick_relink", {{"id", "x"}, {"language", nullptr}}, invalid + "language` for command"},
    };
    for (const Case& c : cases) {
        CallOutcome outcome = harness_.call(c.command, c.args);
        // Fatal, since the next check reads the value as a string and would throw on an answer of
        // another kind.
        ASSERT_EQ(outcome.kind, Kind::shell) << c.command << " " << c.args.dump();
        EXPECT_TRUE(outcome.value.get<std::string>().starts_with(c.starts_with))
            << outcome.value << " for " << c.command;
    }
    // The refusals must come before any side effect: no dialog shown, nothing handed to the
    // opener, no event sent. Answers are filtered out because every call leaves one.
    EXPECT_TRUE(harness_.shell->fake_dialogs().shown().empty());
    EXPECT_TRUE(harness_.shell->fake_opener().calls().empty());
    EXPECT_TRUE(events_of(harness_.names()).empty());
}

TEST_F(LibraryCommandsTest, MutateAnnouncesBeforeItsAnswerAndQueuesTheLocationsItReopens) {
    CallOutcome created =
        harness_.call("mutate", mutation(1, {{"type", "create_workspace"}, {"name", "资料 W"}}));
    ASSERT_EQ(created.kind, Kind::result) << created.value;
    EXPECT_TRUE(created.value["id"].is_string());
    EXPECT_EQ(created.value["changed"], 1);
    // The announcement comes before the answer, so a page that waits for the answer has already
    // been told that its catalogue is stale.
    EXPECT_EQ(harness_.names(), (Names{"catalog-changed", "answer mutate"}));

    // Refused by the core: the error, no event.
    harness_.forget_events();
    CallOutcome refused =
        harness_.call("mutate", {{"request",
                                  {{"operation_id", "not-a-uuid"},
                                   {"mutation", {{"type", "create_workspace"}, {"name", "X"}}}}}});
    EXPECT_EQ(refused.code(), "invalid_input") << refused.value;
    // Operation id 1 belongs to the workspace created above. Using it again with another name is
    // refused and not taken for a repeat of the first request.
    CallOutcome reused =
        harness_.call("mutate", mutation(1, {{"type", "create_workspace"}, {"name", "other"}}));
    EXPECT_EQ(reused.code(), "conflict") << reused.value;
    EXPECT_EQ(harness_.names(), (Names{"answer mutate", "answer mutate"}));

    // Pausing touches nothing of the watcher; resuming, excluding and including queue the
    // location for a scan and tell the watcher.
    const std::string root = manage("managed");
    std::filesystem::create_directories(path("managed/sub"));
    // Lets work started by the new location finish, so that later events belong to the case that
    // is running.
    harness_.settle();
    struct Case {
        Json change;
        bool queues;
    };
    // The order matters, as each case acts on the state the one before left: resume needs the
    // pause, include needs the exclusion, and the revocation comes last because the location is no
    // longer managed after it.
    const Case cases[] = {
        {{{"type", "set_paused"}, {"id", root}, {"value", true}}, false},
        {{{"type", "set_paused"}, {"id", root}, {"value", false}}, true},
        {{{"type", "exclude"}, {"root_id", root}, {"relative_path", "sub"}}, true},
        {{{"type", "include"}, {"root_id", root}, {"relative_path", "sub"}}, true},
        {{{"type", "revoke_root"}, {"id", root}}, false},
    };
    // The location's job runs beside the answer: its events (scan-progress, catalog-changed) may
    // come before or after it. Only the mutation's own announcement is bound to come first.
    int n = 10;
    for (const Case& c : cases) {
        // The flag stays set until someone clears it, so a case that queues would make the next
        // one look as if it queued too.
        harness_.runtime().roots_changed.store(false);
        harness_.forget_events();
        // Ids 11 to 15 are used here, clear of id 1 from the start of the test.
        CallOutcome answer = harness_.call("mutate", mutation(++n, c.change));
        ASSERT_EQ(answer.kind, Kind::result) << answer.value << c.change.dump();
        // Waits for the queued job, so that its scan-progress events are already in the list when
        // it is read.
        EXPECT_TRUE(harness_.settle());
        Names names = harness_.names();
        // Guards the access to names[0] below.
        ASSERT_GE(names.size(), 2u);
        EXPECT_EQ(names[0], "catalog-changed") << c.change.dump();
        // Only the count is checked, because the answer's place among the job's events is not
        // fixed.
        EXPECT_EQ(std::count(names.begin(), names.end(), "answer mutate"), 1) << c.change.dump();
        EXPECT_EQ(harness_.runtime().roots_changed.load(), c.queues) << c.change.dump();
        EXPECT_EQ(std::count(names.begin(), names.end(), "scan-progress") > 0, c.queues)
            << c.change.dump();
        // Without a job nothing runs beside the answer, so the list can be compared whole.
        if (!c.queues) {
            EXPECT_EQ(names, (Names{"catalog-changed", "answer mutate"})) << c.change.dump();
        }
    }
}

TEST_F(LibraryCommandsTest, DocumentTrackingReportsAndSettingItAnnounces) {
    // A new library has no tracked roots or files, but the lists are still present as empty
    // arrays. Whether tracking is supported depends on the system, so only the type of that field
    // is checked.
    CallOutcome status = harness_.call("document_tracking");
    ASSERT_EQ(status.kind, Kind::result) << status.value;
    EXPECT_TRUE(status.value["supported"].is_boolean());
    EXPECT_EQ(status.value["roots"], Json::array());
    EXPECT_EQ(status.value["files"], Json::array());

    // Disabling an id without a policy is no error and still announces the catalogue.
    CallOutcome off =
        harness_.call("set_document_tracking", {{"rootId", "no-such-root"}, {"enabled", false}});
    EXPECT_EQ(off.value, Json(nullptr)) << off.value;
    // Enabling needs an active location.
    CallOutcome on =
        harness_.call("set_document_tracking", {{"rootId", "no-such-root"}, {"enabled", true}});
    EXPECT_EQ(on.code(), "continuity_conflict") << on.value;
    // Three calls give three answers but one catalog-changed: the refused enabling announces
    // nothing.
    EXPECT_EQ(harness_.names(),
              (Names{"answer document_tracking", "catalog-changed", "answer set_document_tracking",
                     "answer set_document_tracking"}));
}

TEST_F(LibraryCommandsTest, OpenAndRevealAnswerAndAnnounceAsTheOutcomeAsks) {
    auto& opener = harness_.shell->fake_opener();
    const std::string web = save_web(1, "https://example.com/page");
    const std::string file = grant_file("report.txt");
    const std::string binary = grant_file("report.bin");
    const std::string replaced = grant_file("replaced.txt");
    // Another file moved over replaced.txt while the system opens it.
    const auto replace_it = [&] {
        std::ofstream(path("replacement")) << "another file";
        std::filesystem::rename(path("replacement"), path("replaced.txt"));
    };
    struct Case {
        std::string command;
        std::string id;
        bool system_accepts;
        std::string code;  // empty: success
        Names events;
        // Cases that leave this out get a function that does nothing; an empty std::function would
        // throw when called.
        std::function<void()> while_opening = [] {};
    };
    // A successful open sends resource-opened, while failed opens and all the reveals send
    // catalog-changed. The two .bin cases differ on purpose: the type may not be opened but may be
    // shown in its folder. A web link has no file to reveal and is refused as invalid input. The
    // code "?" leaves the error for an unknown id open.
    const Case cases[] = {
        {"open_resource", web, true, "", {"resource-opened"}},
        {"open_resource", file, true, "", {"resource-opened"}},
        {"open_resource", web, false, "resource_unavailable", {"catalog-changed"}},
        {"open_resource", "no-such-id", true, "?", {"catalog-changed"}},
        {"open_resource", binary, true, "unsupported_file_type", {"catalog-changed"}},
        {"open_resource", replaced, true, "open_record_changed", {"catalog-changed"}, replace_it},
        {"reveal_resource", file, true, "", {"catalog-changed"}},
        {"reveal_resource", binary, true, "", {"catalog-changed"}},
        {"reveal_resource", web, true, "invalid_input", {"catalog-changed"}},
        {"reveal_resource", file, false, "resource_unavailable", {"catalog-changed"}},
    };
    for (const Case& c : cases) {
        // The opener is shared by all cases, so both settings are written each time, including the
        // default hook that clears replace_it.
        opener.succeed = c.system_accepts;
        opener.while_opening = c.while_opening;
        harness_.forget_events();
        CallOutcome outcome = harness_.call(c.command, {{"id", c.id}});
        const std::string label = c.command + " " + c.id;
        if (c.code.empty()) {
            EXPECT_EQ(outcome.value, Json(nullptr)) << label;
        } else {
            ASSERT_EQ(outcome.kind, Kind::error) << outcome.value << label;
            if (c.code != "?") {
                EXPECT_EQ(outcome.code(), c.code) << label;
            }
        }
        // One event and then the answer, in that order, for success and failure alike.
        Names expected = c.events;
        expected.push_back("answer " + c.command);
        EXPECT_EQ(harness_.names(), expected) << label;
    }
    // Ten cases give seven calls. The unknown id, the opening of report.bin and the revealing of
    // the web link are refused before the system is asked. A request the system turns down is
    // still listed, which is why the web page and the reveal of report.txt appear twice.
    EXPECT_EQ(opener.calls(),
              (Names{"open https://example.com/page", "open " + path("report.txt"),
                     "open https://example.com/page", "open " + path("replaced.txt"),
                     "reveal " + path("report.txt"), "reveal " + path("report.bin"),
                     "reveal " + path("report.txt")}));
    opener.while_opening = [] {};
    // The opener still refuses, because succeed was left false by the last case; that is what
    // brings out this message.
    CallOutcome rejected = harness_.call("open_resource", {{"id", web}});
    EXPECT_EQ(rejected.value["message_en"], "The system did not accept the open request.");
}

TEST_F(LibraryCommandsTest, BackupThenRestoreBringsBackADeletedWorkspace) {
    auto& dialogs = harness_.shell->fake_dialogs();
    CallOutcome created =
        harness_.call("mutate", mutation(1, {{"type", "create_workspace"}, {"name", "Kept"}}));
    const std::string workspace = created.value["id"];
    const std::string destination = path("saved.sqlite3");

    // Scripted answers are used up in the order the dialogs appear, so each call must be preceded
    // by exactly the answers it will ask for.
    dialogs.script(std::monostate{});  // save dialog cancelled
    // Cancelling is a normal answer of false, not an error.
    EXPECT_EQ(harness_.call("backup", {{"language", "zh"}}).value, false);
    dialogs.script(std::string("https://example.com/backup"));
    EXPECT_EQ(harness_.call("backup", {{"language", "en"}}).code(), "invalid_input");
    dialogs.script("file://" + destination);
    EXPECT_EQ(harness_.call("backup", {{"language", "en"}}).value, true);
    ASSERT_TRUE(std::filesystem::exists(destination));
    dialogs.script(destination);  // never overwritten
    EXPECT_EQ(harness_.call("backup", {{"language", "en"}}).code(), "conflict");
    auto saved = dialogs.file_dialogs();
    // Every backup call showed its dialog, also the cancelled and the refused ones. The first was
    // asked in Chinese, the second in English; the suggested file name does not change with the
    // language.
    ASSERT_EQ(saved.size(), 4u);
    EXPECT_EQ(saved[0].title, "保存本地备份");
    EXPECT_EQ(saved[1].title, "Save local backup");
    EXPECT_EQ(saved[0].default_name, "ferncrest-backup.sqlite3");
    EXPECT_EQ(saved[1].default_name, "ferncrest-backup.sqlite3");

    // Deleted after the backup was written, so its return can only come from the restore.
    harness_.call("mutate", mutation(2, {{"type", "delete_workspace"}, {"id", workspace}}));
    EXPECT_EQ(workspace_names(), Json::array());
    harness_.forget_events();

    dialogs.script(false);  // confirmation declined: the source dialog is never shown
    EXPECT_EQ(harness_.call("restore", {{"language", "en"}}).value, false);
    // Still the four dialogs of the backups.
    EXPECT_EQ(dialogs.file_dialogs().size(), 4u);
    // From here on a restore takes two answers: true for the confirmation box, then the choice of
    // the source file.
    dialogs.script(true);
    dialogs.script(std::monostate{});
    EXPECT_EQ(harness_.call("restore", {{"language", "zh"}}).value, false);
    dialogs.script(true);
    dialogs.script(std::string("smb://server/backup"));
    EXPECT_EQ(harness_.call("restore", {{"language", "en"}}).code(), "invalid_input");
    // Declined, cancelled and refused restores all leave the library as it was and announce
    // nothing.
    EXPECT_EQ(workspace_names(), Json::array());
    EXPECT_TRUE(events_of(harness_.names()).empty());

    dialogs.script(true);
    dialogs.script(destination);
    EXPECT_EQ(harness_.call("restore", {{"language", "en"}}).value, true);
    Names names = harness_.names();
    // Only the last three names are compared, since the list also holds the answers of the earlier
    // restore and overview calls. The page hears of the changed catalogue first, then of the
    // restore, and gets its answer last.
    const Names tail(names.end() - 3, names.end());
    EXPECT_EQ(tail, (Names{"catalog-changed", "data-restored", "answer restore"}));
    EXPECT_EQ(workspace_names(), Json::array({"Kept"}));

    auto boxes = dialogs.boxes();
    // One box for each of the four restores; the second was asked in Chinese.
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_EQ(boxes[0].title, "Restore local backup");
    EXPECT_EQ(boxes[0].ok_label, "Choose backup");
    EXPECT_EQ(boxes[0].cancel_label, "Cancel");
    EXPECT_EQ(boxes[0].parent_window, "main");
    EXPECT_EQ(boxes[1].title, "恢复本地备份");
    EXPECT_EQ(boxes[1].ok_label, "选择备份");
    // Dialogs 0 to 3 belong to the backups, so 4 is the first source dialog, from the Chinese
    // restore. Choosing an existing file suggests no name.
    EXPECT_EQ(dialogs.file_dialogs()[4].title, "选择本地备份");
    EXPECT_FALSE(dialogs.file_dialogs()[4].default_name);
}

TEST_F(LibraryCommandsTest, RestoringAFileThatIsNoBackupAnswersTheCoresErrorAndSendsNoEvent) {
    const std::string junk = path("junk.sqlite3");
    std::ofstream(junk) << "not a database";
    // Both dialogs are answered, so the refusal comes from looking at the file itself. The code is
    // left open; what counts is that it is an error and that no page is told to reload.
    harness_.shell->fake_dialogs().script(true);
    harness_.shell->fake_dialogs().script(junk);
    CallOutcome outcome = harness_.call("restore", {{"language", "en"}});
    EXPECT_EQ(outcome.kind, Kind::error) << outcome.value;
    EXPECT_TRUE(events_of(harness_.names()).empty());
}

// The relink answer as text: the result, "error <code>" or the shell's text.
std::string relink(AppHarness& harness, const std::string& id, const std::string& language) {
    // Results are JSON booleans, so dump gives "true" for a relinked file and "false" for a
    // request stopped at a dialog. Folding the outcome into one string lets a test check kind and
    // value in a single comparison.
    CallOutcome outcome = harness.call("pick_relink", {{"id", id}, {"language", language}});
    if (outcome.kind == Kind::error) {
        return "error " + outcome.code();
    }
    return outcome.kind == Kind::result ? outcome.value.dump() : "shell";
}

TEST_F(LibraryCommandsTest, RelinkStoppedAtADialogChangesNothing) {
    const std::string id = grant_file("a.txt");
    auto& dialogs = harness_.shell->fake_dialogs();
    harness_.forget_events();

    dialogs.script(false);  // the confirmation declined: no file dialog
    EXPECT_EQ(relink(harness_, id, "en"), "false");
    EXPECT_TRUE(dialogs.file_dialogs().empty());

    dialogs.script(true);
    dialogs.script(std::monostate{});  // no file chosen
    EXPECT_EQ(relink(harness_, id, "zh"), "false");
    // One dialog after two attempts: the declined confirmation did not reach the file choice.
    ASSERT_EQ(dialogs.file_dialogs().size(), 1u);
    EXPECT_EQ(dialogs.file_dialogs()[0].title, "选择原件");

    dialogs.script(true);
    // As with backup and restore, a choice that is no local file is an error, while a cancelled
    // dialog is not.
    dialogs.script(std::string("https://example.com/a.txt"));
    EXPECT_EQ(relink(harness_, id, "en"), "error invalid_input");
    EXPECT_TRUE(events_of(harness_.names()).empty());

    auto boxes = dialogs.boxes();
    // Each of the three attempts showed its confirmation first, so box 1 is the one asked in
    // Chinese.
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].title, "Relink original");
    EXPECT_EQ(boxes[0].ok_label, "Choose original");
    EXPECT_EQ(boxes[0].parent_window, "main");
    // The box tells what the relink would affect before a file is chosen. The file was imported
    // without a workspace or a favourite mark, hence the count of 0 and the two lines that follow
    // it.
    EXPECT_TRUE(boxes[0].message.starts_with(
        "File: a.txt\nAffected workspaces: 0\n(Not in a workspace)\nNot favorited\n\n"))
        << boxes[0].message;
    EXPECT_EQ(boxes[1].title, "重新指向原件");

    // An id that is no file resource: refused before any dialog.
    EXPECT_EQ(relink(harness_, "00000000-0000-4000-8000-00000000ffff", "en"), "error conflict");
    EXPECT_EQ(dialogs.boxes().size(), 3u);
}

TEST_F(LibraryCommandsTest, RelinksToANewFileAndAsksBeforeMerging) {
    const std::string id = grant_file("a.txt");
    const std::string other = grant_file("c.txt");
    std::ofstream(path("b.txt")) << "b";
    auto& dialogs = harness_.shell->fake_dialogs();
    // Counts since forget_events below, so the expected numbers grow over the test: 1 after the
    // plain relink, still 1 after the declined merge, 2 after the accepted one.
    auto catalog_changes = [&] {
        Names names = harness_.names();
        return std::count(names.begin(), names.end(), "catalog-changed");
    };
    harness_.forget_events();

    dialogs.script(true);
    dialogs.script(path("b.txt"));
    EXPECT_EQ(relink(harness_, id, "en"), "true");
    EXPECT_EQ(catalog_changes(), 1);
    EXPECT_EQ(dialogs.boxes().size(), 1u);  // no duplicate: no merge box

    // c.txt has its own record: the merge is asked for.
    dialogs.script(true);
    dialogs.script("file://" + path("c.txt"));
    // Third answer of this call: confirmation, file, then the merge box, which appears only
    // because the chosen file already has a record.
    dialogs.script(false);
    EXPECT_EQ(relink(harness_, id, "en"), "false");
    auto boxes = dialogs.boxes();
    // One box from the first relink and two from the second, which puts the merge box at index 2.
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[2].title, "Merge original references");
    EXPECT_TRUE(boxes[2].message.starts_with("Selected original: " + path("c.txt")))
        << boxes[2].message;
    EXPECT_NE(boxes[2].message.find("Existing record for the selected file\nFile: c.txt"),
              std::string::npos);
    // Declining the merge leaves the catalogue alone, though the first confirmation was accepted.
    EXPECT_EQ(catalog_changes(), 1);

    dialogs.script(true);
    dialogs.script(path("c.txt"));
    dialogs.script(true);
    EXPECT_EQ(relink(harness_, id, "en"), "true");
    EXPECT_EQ(catalog_changes(), 2);
    // The record being relinked survives the merge and the chosen file's own record goes, so its
    // old id now gets the same answer as an unknown one.
    EXPECT_EQ(relink(harness_, other, "en"), "error conflict");  // merged away
}

// The system's folder watcher passes a file made in a managed location on to a rescan, which
// records it.
TEST(WatchedLocationTest, AFileMadeInAManagedLocationIsRecordedOnceTheWatcherPassedItOn) {
    SetupParts parts = testing::quiet_parts();
    // Replaces the watcher of the quiet parts with the system's own, so real file events drive
    // this test and it has to wait for them.
    parts.watcher = system_watcher_factory();
    AppHarness harness(std::move(parts));
    ASSERT_TRUE(harness.setup);
    const std::string folder = harness.data_home() + "/watched";
    std::filesystem::create_directories(folder);
    core::Store& store = *harness.runtime().store;
    ASSERT_TRUE(core::add_location(store, folder));
    // The location was added through the core and not by a command, so the flag that makes the
    // watcher look at the locations again is raised by hand.
    harness.runtime().roots_changed = true;  // as after a command that changed the locations
    harness.settle();
    harness.forget_events();
    // Some file made here recorded, each once.
    auto recorded = [&] {
        // Opens its own connection for every poll and reads what has reached the database. The
        // query gives 1 only if there is at least one made- row and no name occurs twice: no rows
        // give 0, and so do two rows for made-0.txt.
        auto connection = core::open_connection(store.database_path).value();
        return testing::query_int(connection,
                                  "SELECT count(*)>0 AND count(*)=count(DISTINCT name) FROM "
                                  "resources WHERE name LIKE 'made-%'") == 1;
    };
    // A new file every second until one is recorded: the first ones may come before the folder
    // is watched.
    int made = 0;
    // Set one second back so that the first poll makes a file at once.
    auto last_made = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    EXPECT_TRUE(AppHarness::eventually([&] {
        if (std::chrono::steady_clock::now() - last_made >= std::chrono::seconds(1)) {
            // The number goes up with each file, so a name found twice means one file was recorded
            // twice and not that the test made it again.
            const std::string name = "made-" + std::to_string(made++) + ".txt";
            std::ofstream(folder + "/" + name) << name;
            last_made = std::chrono::steady_clock::now();
        }
        return recorded();
    }));
    // The page hears of it.
    EXPECT_TRUE(AppHarness::eventually([&] {
        const Names names = harness.names();
        return std::find(names.begin(), names.end(), "catalog-changed") != names.end();
    }));
}

}  // namespace
}  // namespace ferncrest::app
