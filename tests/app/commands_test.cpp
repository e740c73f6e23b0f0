// The commands through the real router, frame, Runtime and core on a temporary library.
#include <gtest/gtest.h>

#include "tests/support/app_harness.h"

namespace ferncrest::app {
namespace {

using testing::AppHarness;
using testing::CallOutcome;
using Json = nlohmann::json;
using Kind = CallOutcome::Kind;

// Each test sends commands by name with JSON arguments through `harness_.call` and checks the
// outcome's kind: a result, an error with a code, or a text from the shell. What happened
// meanwhile is read from `harness_.names()`, one ordered list in which events stand beside entries
// such as "answer write_note", so a test can prove that an event came before an answer. The
// fixture, and the harness with it, is built anew for each test, so ids, sessions and notes from
// one test play no part in another.
class CommandsTest : public ::testing::Test {
  protected:
    // A failed ASSERT here is fatal, so gtest skips the test body and no command is called on a
    // harness that did not start.
    void SetUp() override {
        ASSERT_TRUE(harness_.setup);
        harness_.settle();  // the first rescan
        // This has to follow the settling: events of the first rescan that arrived later would be
        // counted by the tests that expect none.
        harness_.forget_events();
    }
    AppHarness harness_;
};

// Builds the whole text for an absent key. For example, `missing("search", "session")` gives
// "invalid args `session` for command `search`: command search missing required key session".
std::string missing(const std::string& command, const std::string& key) {
    return "invalid args `" + key + "` for command `" + command + "`: command " + command +
           " missing required key " + key;
}

// Arguments that cannot be read must end in a shell text, not in an error with a code. Absent keys
// are compared with the full sentence, while null and wrongly typed values are compared only up to
// the command's name, which leaves the rest of the wording free.
TEST_F(CommandsTest, ArgumentsMissingNullOrOfTheWrongTypeGetTheShellsText) {
    struct Case {
        std::string command;
        Json args;
        std::string starts_with;  // of the shell's text
    };
    const std::string invalid = "invalid args `";
    // Some rows pin more than one rule. "Query" does not count as "query", so key names are
    // case-sensitive. `search_page` with session 5 still reports the missing request, so the
    // request is looked at before the session. A lane must be the lower-case name or an object
    // with that one key and a null value; other spellings, a value under the key, two keys or a
    // number are refused. 4294967296 is one more than a 32-bit unsigned id can hold, and -1 is
    // below its range.
    const Case cases[] = {
        {"resources", Json::object(), missing("resources", "query")},
        {"resources", {{"Query", {{"kind", "all"}}}}, missing("resources", "query")},
        {"resources", {{"query", nullptr}}, invalid + "query` for command `resources`"},
        {"timeline", Json::object(), missing("timeline", "request")},
        {"timeline", {{"request", 3}}, invalid + "request` for command `timeline`"},
        {"write_note", {{"request", "note"}}, invalid + "request` for command `write_note`"},
        {"search",
         {{"request", {{"request_id", 1}, {"query", "a"}, {"kind", "all"}}}},
         missing("search", "session")},
        {"search", {{"session", "s"}}, missing("search", "request")},
        {"search_page", {{"session", 5}}, missing("search_page", "request")},
        {"cancel_search",
         {{"session", "s"}, {"lane", "Page"}, {"requestId", 1}},
         invalid + "lane` for command `cancel_search`"},
        {"cancel_search",
         {{"session", "s"}, {"lane", {{"page", 1}}}, {"requestId", 1}},
         invalid + "lane` for command `cancel_search`"},
        {"cancel_search",
         {{"session", "s"}, {"lane", {{"quick", nullptr}, {"page", nullptr}}}, {"requestId", 1}},
         invalid + "lane` for command `cancel_search`"},
        {"cancel_search",
         {{"session", "s"}, {"lane", 1}, {"requestId", 1}},
         invalid + "lane` for command `cancel_search`"},
        {"cancel_search",
         {{"session", "s"}, {"lane", "page"}, {"requestId", 4294967296}},
         invalid + "requestId` for command `cancel_search`"},
        {"cancel_search",
         {{"session", "s"}, {"lane", "page"}, {"requestId", -1}},
         invalid + "requestId` for command `cancel_search`"},
        {"set_update_automatic", Json::object(), missing("set_update_automatic", "enabled")},
        {"set_update_automatic",
         {{"enabled", "yes"}},
         invalid + "enabled` for command `set_update_automatic`"},
        {"check_update", {{"download", nullptr}}, invalid + "download` for command"},
        {"install_update", Json::object(), missing("install_update", "resume")},
        {"fetch_web_metadata", Json::object(), missing("fetch_web_metadata", "url")},
    };
    for (const Case& c : cases) {
        CallOutcome outcome = harness_.call(c.command, c.args);
        // The kind is asserted first because reading the value as a string below would throw if it
        // held an object.
        ASSERT_EQ(outcome.kind, Kind::shell) << c.command << " " << c.args.dump();
        EXPECT_TRUE(outcome.value.get<std::string>().starts_with(c.starts_with))
            << outcome.value << " for " << c.command;
    }
    auto names = harness_.names();
    // Answers are listed even for refused calls, so they are filtered out by their prefix and what
    // remains are events.
    EXPECT_EQ(std::count_if(names.begin(), names.end(),
                            [](const std::string& n) { return !n.starts_with("answer "); }),
              0);  // no event for a refused call
}

TEST_F(CommandsTest, QueriesAnswerTheirRecordsAndSendNoEvent) {
    // An argument the command does not know is ignored, not refused.
    CallOutcome overview = harness_.call("overview", {{"extra", true}});
    ASSERT_EQ(overview.kind, Kind::result) << overview.value;
    for (const char* key : {"session", "permission_version", "revision", "sqlite_version", "roots",
                            "file_grants", "workspaces", "activities"}) {
        EXPECT_TRUE(overview.value.contains(key)) << key;
    }
    EXPECT_TRUE(overview.value["roots"].empty());

    // An offset past the last row is no error: it gives an empty page with `has_more` false, which
    // still carries the session that the overview reported.
    CallOutcome page = harness_.call(
        "resources", {{"query", {{"kind", "all"}, {"mode", "all"}, {"offset", 500}}}});
    ASSERT_EQ(page.kind, Kind::result) << page.value;
    EXPECT_TRUE(page.value["items"].empty());
    EXPECT_EQ(page.value["has_more"], false);
    EXPECT_EQ(page.value["session"], overview.value["session"]);

    CallOutcome notes = harness_.call("notes");
    ASSERT_EQ(notes.kind, Kind::result) << notes.value;
    EXPECT_EQ(notes.value["items"], Json::array());

    // Unlike the page of resources above, this request must end in an error. Only the kind is
    // checked, so the test does not depend on a particular code.
    CallOutcome stale = harness_.call("timeline", {{"request",
                                                    {{"from", 0.0},
                                                     {"to", 86400000.0},
                                                     {"month_from", 0.0},
                                                     {"month_to", 86400000.0},
                                                     {"day_boundaries", {0.0, 86400000.0}},
                                                     {"filter", "all"},
                                                     {"basis", "activity"},
                                                     {"offset", 100}}}});
    EXPECT_EQ(stale.kind, Kind::error) << stale.value;
    // Settling before the names are read lets events from work still under way reach the list, so
    // the zero below covers them too.
    harness_.settle();
    auto names = harness_.names();
    EXPECT_EQ(std::count_if(names.begin(), names.end(),
                            [](const std::string& n) { return !n.starts_with("answer "); }),
              0);
}

TEST_F(CommandsTest, AWrittenNoteIsAnnouncedBeforeItsAnswerAndReadsBack) {
    CallOutcome notes = harness_.call("notes");
    // A write has to carry the scope that `notes` reported; the end of this test shows what
    // happens with another one.
    const std::string scope = notes.value["scope"];
    Json write = {{"scope", scope},        {"id", "5f0c7a52-8d3e-4a55-9b8e-0d6f3c1a2b4c"},
                  {"text", "便签 note"},   {"pinned", false},
                  {"expected_version", 0}, {"deleted", false}};
    CallOutcome saved = harness_.call("write_note", {{"request", write}});
    ASSERT_EQ(saved.kind, Kind::result) << saved.value;
    EXPECT_EQ(saved.value["text"], "便签 note");
    auto names = harness_.names();
    auto notes_changed = std::find(names.begin(), names.end(), "notes-changed");
    auto answered = std::find(names.begin(), names.end(), "answer write_note");
    // The iterators point into the same list, so comparing them compares positions. Without this
    // check a missing event would be compared as the end of the list.
    ASSERT_NE(notes_changed, names.end());
    EXPECT_LT(notes_changed, answered);
    EXPECT_EQ(std::count(names.begin(), names.end(), "catalog-changed"), 0);

    CallOutcome read = harness_.call("notes");
    ASSERT_EQ(read.value["items"].size(), 1u);
    EXPECT_EQ(read.value["items"][0]["text"], "便签 note");

    // Everything but the scope stays as in the write that succeeded.
    write["scope"] = "another:0";
    CallOutcome refused = harness_.call("write_note", {{"request", write}});
    EXPECT_EQ(refused.code(), "conflict");
    // The request also repeats `expected_version` 0 for an id already saved, so the message, more
    // than the code, shows that the scope caused the refusal.
    EXPECT_EQ(refused.value["message_en"], "Data session changed. The draft is not saved.");
    names = harness_.names();
    // Still one, from the first write: a refused write announces nothing.
    EXPECT_EQ(std::count(names.begin(), names.end(), "notes-changed"), 1);
}

// Gives only the inner request object; the session goes beside it in the call's arguments, not
// inside it.
Json search_request(uint32_t id, const std::string& query = "report") {
    return {{"request_id", id}, {"query", query}, {"workspace_id", nullptr}, {"kind", "all"}};
}

TEST_F(CommandsTest, SearchSessionsAndLanes) {
    // Before any session every search and cancel is refused.
    EXPECT_EQ(harness_.call("search", {{"request", search_request(1)}, {"session", "x"}}).code(),
              "search_cancelled");
    EXPECT_EQ(
        harness_.call("cancel_search", {{"session", "x"}, {"lane", "quick"}, {"requestId", 1}})
            .code(),
        "search_cancelled");

    CallOutcome begun = harness_.call("begin_search_session");
    ASSERT_EQ(begun.kind, Kind::result);
    const std::string session = begun.value;
    EXPECT_EQ(session.size(), 36u);

    struct Step {
        std::string command;
        Json args;
        std::string expected;  // "result", an error code
    };
    // A page request wraps the search request in a further object, so its id lies one level deeper
    // than in `search`.
    auto page_request = [](uint32_t id) {
        return Json{{"request", search_request(id)}, {"sort", "name"}, {"offset", 0}};
    };
    // The rows build on each other, so their order matters. Within a lane an id must be higher
    // than any seen before: after 5, both 5 and 4 are refused, yet `search_page` takes 5 because
    // its lane counts separately. Cancelling 7 raises the quick lane's mark to 7, so cancelling 6
    // answers false and 8 is admitted. After 4294967295, the highest 32-bit id, 9 is refused, and
    // with `search_cancelled` despite its overlong query, so the id is checked before the text.
    const Step steps[] = {
        {"search", {{"request", search_request(5)}, {"session", session}}, "result"},
        {"search", {{"request", search_request(5)}, {"session", session}}, "search_cancelled"},
        {"search", {{"request", search_request(4)}, {"session", session}}, "search_cancelled"},
        {"search_page", {{"request", page_request(5)}, {"session", session}}, "result"},
        // A cancel that comes before its request: the request is refused, a newer one admitted.
        {"cancel_search", {{"session", session}, {"lane", "quick"}, {"requestId", 7}}, "true"},
        {"search", {{"request", search_request(7)}, {"session", session}}, "search_cancelled"},
        {"cancel_search", {{"session", session}, {"lane", "quick"}, {"requestId", 6}}, "false"},
        {"search", {{"request", search_request(8)}, {"session", session}}, "result"},
        {"cancel_search",
         {{"session", session}, {"lane", {{"page", nullptr}}}, {"requestId", 5}},
         "true"},
        {"search_page", {{"request", page_request(5)}, {"session", session}}, "search_cancelled"},
        {"search", {{"request", search_request(4294967295U)}, {"session", session}}, "result"},
        {"search",
         {{"request", search_request(9, std::string(300, 'a'))}, {"session", session}},
         "search_cancelled"},
    };
    for (const Step& step : steps) {
        CallOutcome outcome = harness_.call(step.command, step.args);
        // Booleans are tested before plain results, so that a cancel is compared by its true or
        // false and not merely as "result". A shell text is dumped whole, matches no expected
        // value and shows up in the failure message.
        std::string got = outcome.kind == Kind::error ? outcome.code()
                          : outcome.value.is_boolean()
                              ? (outcome.value.get<bool>() ? "true" : "false")
                          : outcome.kind == Kind::result ? "result"
                                                         : outcome.value.dump();
        EXPECT_EQ(got, step.expected) << step.command << " " << step.args.dump();
    }
    CallOutcome answer =
        harness_.call("search", {{"request", search_request(3)}, {"session", "x"}});
    EXPECT_EQ(answer.code(), "search_cancelled");

    // A new session cancels the old one's requests and admits any id again.
    CallOutcome again = harness_.call("begin_search_session");
    EXPECT_NE(again.value, begun.value);
    EXPECT_EQ(
        harness_.call("search", {{"request", search_request(10)}, {"session", session}}).code(),
        "search_cancelled");
    // Id 1 is far below the ids used in the old session, so its success shows that the count
    // starts afresh with the session.
    CallOutcome fresh =
        harness_.call("search", {{"request", search_request(1)}, {"session", again.value}});
    ASSERT_EQ(fresh.kind, Kind::result) << fresh.value;
    EXPECT_EQ(fresh.value["request_id"], 1);
    // The key must be absent altogether; a null value would still count as contained.
    EXPECT_FALSE(fresh.value.contains("next_cursor"));
}

// The id is recorded before the query is checked. Request 3 with 300 characters fails as
// `invalid_input`, and 3 with a good query is then refused as already used, so a caller must take
// a new id even after correcting its input.
TEST_F(CommandsTest, ARefusedQueryStillTakesTheLane) {
    std::string session = harness_.call("begin_search_session").value;
    CallOutcome refused = harness_.call(
        "search", {{"request", search_request(3, std::string(300, 'x'))}, {"session", session}});
    EXPECT_EQ(refused.code(), "invalid_input");
    EXPECT_EQ(
        harness_.call("search", {{"request", search_request(3)}, {"session", session}}).code(),
        "search_cancelled");
}

TEST_F(CommandsTest, UpdateCommandsOnTheMainThread) {
    CallOutcome status = harness_.call("update_status");
    ASSERT_EQ(status.kind, Kind::result);
    EXPECT_TRUE(status.value.contains("phase"));
    EXPECT_EQ(harness_.call("take_update_resume").value, Json(nullptr));
    CallOutcome automatic = harness_.call("set_update_automatic", {{"enabled", false}});
    ASSERT_EQ(automatic.kind, Kind::result) << automatic.value;
    auto names = harness_.names();
    auto event = std::find(names.begin(), names.end(), "update-status");
    ASSERT_NE(event, names.end());
    // The new status is sent before the command answers, so a listener already has it when the
    // caller goes on.
    EXPECT_LT(event, std::find(names.begin(), names.end(), "answer set_update_automatic"));
    CallOutcome install = harness_.call(
        "install_update",
        {{"resume",
          {{"view", "home"}, {"workspace_id", nullptr}, {"query", ""}, {"language", "zh"}}}});
    // This is an error and not a shell text: the arguments were read, and the command itself
    // refused, with no update checked for or downloaded in this test.
    EXPECT_EQ(install.kind, Kind::error) << install.value;
}

TEST_F(CommandsTest, RescanAnswersAtOnceAndTheWorkerReports) {
    CallOutcome rescan = harness_.call("rescan");
    // The answer is null and carries no scan outcome; progress is reported through events only.
    EXPECT_EQ(rescan.value, Json(nullptr));
    EXPECT_TRUE(harness_.settle());
    auto names = harness_.names();
    // `SetUp` has cleared the list, so this progress belongs to the rescan asked for here. The
    // number of reports is left open, and one is enough.
    EXPECT_GE(std::count(names.begin(), names.end(), "scan-progress"), 1);
}

}  // namespace
}  // namespace ferncrest::app
