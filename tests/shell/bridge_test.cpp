/*
 * Sends hand-written page messages through the command bridge and checks the single answer each
 * one gets, then checks the listener registry and the closing rule on their own. A message is
 * measured, parsed and held against the access list by window, page and command name. Only then
 * does it go to the shell commands or to the router lambda of the fixture. The shell commands work
 * on the fixture's `hub_` and `windows_`, so a test can send a message and then look for its
 * effect there. `routed_` shows which calls got as far as the router.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/config/app_context.h"
#include "app/shell_texts.h"
#include "shell/bridge.h"
#include "shell/close_flow.h"
#include "shell/event_hub.h"
#include "shell/shell_commands.h"
#include "tests/support/fake_shell.h"

namespace ferncrest::shell {
namespace {

using testing::AnswerLog;

// The page address of the calls meant to be admitted. The access test changes its scheme, host and
// port in turn, and each change is refused.
constexpr const char* kOwnPage = "ferncrest://localhost/index.html";

// Records what the shell commands ask of the windows, in order, and reports success for the label
// "main" only.
class FakeWindows : public WindowControl {
  public:
    // The call is recorded before the label is judged, so a request for another window would show
    // up in `calls` as well.
    bool request_close(std::string_view label) override {
        calls.push_back("close " + std::string(label));
        return label == "main";
    }
    bool destroy(std::string_view label) override {
        calls.push_back("destroy " + std::string(label));
        return label == "main";
    }
    // Kept apart from `calls`, so a test can compare the close and destroy requests exactly,
    // whatever was listened for.
    void close_listener_added(std::string_view label) override {
        close_listeners.push_back(std::string(label));
    }
    std::vector<std::string> calls;
    std::vector<std::string> close_listeners;
};

// Flattens an answer to one line whose first word tells which alternative it holds: a JSON null
// becomes "result null", an AppError only its code. Comparing the text thus also checks the kind
// of answer. The last std::get throws if a further alternative is ever added.
std::string shown(const app::Answer& answer) {
    if (const auto* text = std::get_if<app::JsonText>(&answer)) {
        return "result " + text->text;
    }
    if (const auto* error = std::get_if<core::AppError>(&answer)) {
        return "error " + error->code;
    }
    return "shell " + std::get<app::ShellError>(answer).text;
}

// Each test gets a new fixture, so registrations, recorded window calls and routed calls start out
// empty.
class BridgeTest : public ::testing::Test {
  protected:
    BridgeTest()
        : context_(*app::config::build_app_context({})),
          commands_(hub_, windows_),
          bridge_(context_.access_control, commands_, [this](app::CommandCall& call) {
              // Recorded before the name is looked at, so a call this router turns down still
              // counts as routed.
              routed_.push_back(call.name + " " + call.args.json().dump() + " from " +
                                call.window_label);
              // True means the reply was used. For any other name false leaves the reply alone,
              // and the bridge itself answers with the unknown-command text.
              if (call.name == "overview") {
                  call.reply.result(app::JsonText{R"({"ok":true})"});
                  return true;
              }
              return false;  // a router that knows nothing else
          }) {}

    // Sends one message and returns its one answer.
    std::string send(const std::string& label, const std::string& uri, const std::string& message) {
        AnswerLog log;
        // The text is handed over as a callback next to its reported length, so the bridge can
        // refuse by length without fetching it. The byte count serves as that length here because
        // these messages are ASCII, where UTF-8 bytes and UTF-16 units are equal in number.
        bridge_.receive(PageCall{label, uri, message.size(), [message] { return message; }},
                        log.reply());
        auto answers = log.answers();
        EXPECT_EQ(answers.size(), 1u) << message;  // answered exactly once, at once
        // EXPECT_EQ lets the test go on after a failure, so an empty list must be caught before
        // front().
        return answers.empty() ? "" : shown(answers.front());
    }
    // The name is quoted by the JSON library, while `args` is pasted in as it stands, so a test
    // can pass argument text of any shape.
    static std::string call(const std::string& name, const std::string& args = "{}") {
        return "{\"cmd\":" + nlohmann::json(name).dump() + ",\"args\":" + args + "}";
    }

    // The order matters: members are built from top to bottom, `commands_` takes `hub_` and
    // `windows_`, and `bridge_` takes `context_.access_control` and `commands_`. Destruction runs
    // the other way, so the bridge goes before what it was given.
    app::config::AppContext context_;
    EventHub hub_;
    FakeWindows windows_;
    ShellCommands commands_;
    std::vector<std::string> routed_;
    Bridge bridge_;
};

// Tries 3 labels, 4 names and 6 pages in every combination. Of these 72 calls exactly one is
// admitted; the other 71 must be refused without the router seeing them.
TEST_F(BridgeTest, AccessDecisionsBeforeAnyHandler) {
    // Near misses in case, ending, hyphen and trailing space: labels and names are matched
    // exactly, with no trimming or case folding.
    const char* labels[] = {"main", "Main", "main2"};
    const char* names[] = {"search_page", "search-page", "Search_page", "search_page "};
    const char* pages[] = {kOwnPage,
                           "https://example.com/index.html",
                           "ferncrest://other/index.html",
                           "ferncrest://localhost:8080/index.html",
                           "file:///index.html",
                           ""};
    for (const char* label : labels) {
        for (const char* name : names) {
            for (const char* page : pages) {
                // Emptied for each call, so the size checked below counts this call alone.
                routed_.clear();
                std::string answer = send(label, page, call(name));
                bool admitted = std::string(label) == "main" &&
                                std::string(name) == "search_page" && std::string(page) == kOwnPage;
                if (admitted) {
                    // Admitted and routed; this router does not take it, so the shell says so.
                    EXPECT_EQ(answer, "shell " + app::unknown_command_text(name));
                    EXPECT_EQ(routed_.size(), 1u);
                } else {
                    // The text is made from the command name alone, so the page cannot tell
                    // whether its window, its address or the name was the reason.
                    EXPECT_EQ(answer, "shell " + app::refused_command_text(name))
                        << label << " " << name << " " << page;
                    EXPECT_TRUE(routed_.empty()) << label << " " << name << " " << page;
                }
            }
        }
    }
}

TEST_F(BridgeTest, AdmittedCallsReachTheRouterWithTheirArguments) {
    EXPECT_EQ(send("main", kOwnPage, call("overview", "{\"extra\":1}")), "result {\"ok\":true}");
    // A call without `args` is accepted and reaches the router with an empty object.
    EXPECT_EQ(send("main", kOwnPage, "{\"cmd\":\"overview\"}"), "result {\"ok\":true}");
    // ASSERT, because the indexing below needs both entries.
    ASSERT_EQ(routed_.size(), 2u);
    EXPECT_EQ(routed_[0], "overview {\"extra\":1} from main");
    EXPECT_EQ(routed_[1], "overview {} from main");
}

// `args` may be left out, but if present it must be an object, so null and [] are refused. A
// repeated key is refused as well, since parsers differ on which value counts: one could see
// "overview" and another "backup".
TEST_F(BridgeTest, MalformedMessagesAreRefusedUnread) {
    for (const char* message :
         {"", "not json", "[]", "\"overview\"", "{}", "{\"cmd\":5}",
          "{\"cmd\":\"overview\",\"args\":[]}", "{\"cmd\":\"overview\",\"args\":null}",
          "{\"cmd\":\"overview\",\"cmd\":\"backup\"}", "{\"cmd\":\"overview\"} trailing"}) {
        EXPECT_EQ(send("main", kOwnPage, message), "shell " + app::malformed_call_text())
            << message;
    }
    // Well-formed JSON whose string value alone is kMaxCallBytes long, so only the total length
    // can be the reason for the refusal.
    std::string huge = call("overview", "{\"x\":\"" + std::string(kMaxCallBytes, 'a') + "\"}");
    EXPECT_EQ(send("main", kOwnPage, huge), "shell " + app::malformed_call_text());
    EXPECT_TRUE(routed_.empty());
}

// The limit applies twice: to the reported length before the text is fetched, and to the UTF-8
// bytes afterwards. The early check turns away nothing that would fit, because a text never has
// more UTF-16 units than UTF-8 bytes.
TEST_F(BridgeTest, AMessageIsMeasuredBeforeItIsRead) {
    struct Case {
        size_t units;        // the length the page reports
        size_t bytes;        // the length of its text in UTF-8
        bool read;           // whether the text was read
        const char* answer;  // "" when the call went through
    };
    // The second case reports 700 MiB without building such a text, since the callback must not
    // run at all. The last one sits exactly on the limit and passes, so the limit is inclusive.
    const Case cases[] = {
        {kMaxCallBytes + 1, kMaxCallBytes + 1, false, "invalid command call"},
        {size_t{700} * 1024 * 1024, 0, false, "invalid command call"},
        // Within the limit in UTF-16 units, beyond it in UTF-8 bytes.
        {kMaxCallBytes / 2, kMaxCallBytes + 1, true, "invalid command call"},
        {kMaxCallBytes, kMaxCallBytes, true, ""},
    };
    for (const Case& c : cases) {
        size_t reads = 0;
        auto read = [&reads, bytes = c.bytes] {
            ++reads;
            std::string message = "{\"cmd\":\"overview\",\"args\":{\"x\":\"\"}}";
            // Pads the empty string value: the position three from the end lies just before its
            // closing quote. The template is 34 bytes, so `bytes` of 100 inserts 66 letters.
            // std::min keeps the unsigned subtraction from wrapping when `bytes` is smaller, as
            // with 0.
            message.insert(message.size() - 3, bytes - std::min(bytes, message.size()), 'a');
            return message;  // `bytes` long
        };
        AnswerLog log;
        routed_.clear();
        bridge_.receive(PageCall{"main", kOwnPage, c.units, read}, log.reply());
        auto answers = log.answers();
        ASSERT_EQ(answers.size(), 1u);
        // Zero reads for the cases refused by reported length, one for the others; the text is not
        // fetched a second time.
        EXPECT_EQ(reads, c.read ? 1u : 0u) << c.units;
        if (*c.answer != '\0') {
            EXPECT_EQ(shown(answers[0]), "shell " + std::string(c.answer)) << c.units;
            EXPECT_TRUE(routed_.empty());
        } else {
            EXPECT_EQ(routed_.size(), 1u) << c.units;
        }
    }
}

// These commands are carried out by the shell itself, so the router must see none of them. That is
// checked once, at the very end.
TEST_F(BridgeTest, ShellCommandsListenUnlistenCloseDestroy) {
    EXPECT_EQ(
        send("main", kOwnPage, call("event:listen", "{\"event\":\"catalog-changed\",\"id\":1}")),
        "result null");
    EXPECT_TRUE(hub_.has_listener("main", "catalog-changed"));
    EXPECT_EQ(
        send("main", kOwnPage, call("event:unlisten", "{\"event\":\"catalog-changed\",\"id\":1}")),
        "result null");
    EXPECT_FALSE(hub_.has_listener("main", "catalog-changed"));
    EXPECT_EQ(send("main", kOwnPage, call("window:close")), "result null");
    EXPECT_EQ(send("main", kOwnPage, call("window:destroy")), "result null");
    EXPECT_EQ(windows_.calls, (std::vector<std::string>{"close main", "destroy main"}));

    // A refused argument is named in the answer together with the reason, so the page can tell a
    // bad event name from a missing or negative id.
    EXPECT_EQ(send("main", kOwnPage, call("event:listen", "{\"event\":\"bad name!\",\"id\":1}")),
              "shell invalid args `event` for command `event:listen`: invalid event name");
    EXPECT_EQ(send("main", kOwnPage, call("event:listen", "{\"event\":\"x\"}")),
              "shell invalid args `id` for command `event:listen`: missing required key id");
    EXPECT_EQ(send("main", kOwnPage, call("event:listen", "{\"event\":\"x\",\"id\":-1}")),
              "shell invalid args `id` for command `event:listen`: expected an unsigned integer");
    // On the access list, but not carried out by this shell.
    // A page holds at most 256 registrations; a refused one is answered with the shell's text.
    for (int id = 0; id < 256; ++id) {
        // Spreads the ids over e0, e1 and e2 to show that the cap counts a window's registrations
        // across event names. All 256 fit only because the unlisten above freed its place and the
        // refused calls took none.
        ASSERT_EQ(send("main", kOwnPage,
                       call("event:listen", "{\"event\":\"e" + std::to_string(id % 3) +
                                                "\",\"id\":" + std::to_string(id) + "}")),
                  "result null");
    }
    EXPECT_EQ(send("main", kOwnPage, call("event:listen", "{\"event\":\"e0\",\"id\":999}")),
              "shell too many event listeners in window main (at most 256)");
    // Id 0 was registered under e0 by the loop (0 % 3 = 0), so repeating it needs no new place and
    // succeeds although the window is full.
    EXPECT_EQ(send("main", kOwnPage, call("event:listen", "{\"event\":\"e0\",\"id\":0}")),
              "result null");  // held already
    EXPECT_FALSE(hub_.has_listener("main", "window:close-requested"));
    // Made of allowed letters only, so its length is what gets it refused. The window is full at
    // this point, yet the answer concerns the name: names are checked before the cap.
    const std::string long_name(129, 'n');
    EXPECT_EQ(
        send("main", kOwnPage, call("event:listen", "{\"event\":\"" + long_name + "\",\"id\":1}")),
        "shell invalid args `event` for command `event:listen`: invalid event name");
    // Admitted by the access list but handled by nobody, hence "unknown" rather than "refused".
    for (const char* name : {"app:version", "event:emit", "window:title", "path:join"}) {
        EXPECT_EQ(send("main", kOwnPage, call(name)), "shell " + app::unknown_command_text(name));
    }
    // Not on the access list at all.
    for (const char* name :
         {"window:set_title", "dialog:open", "opener:open_path", "updater:install"}) {
        EXPECT_EQ(send("main", kOwnPage, call(name)), "shell " + app::refused_command_text(name));
    }
    // Nothing of it from a foreign page.
    EXPECT_EQ(send("main", "https://example.com/", call("window:close")),
              "shell " + app::refused_command_text("window:close"));
    // Still the close and destroy from above: the foreign page's request did not reach the
    // windows.
    EXPECT_EQ(windows_.calls.size(), 2u);
    EXPECT_TRUE(routed_.empty());
}

// The shell hears of each page that starts listening for its window's close request (a close
// request may be waiting for that page), and of nothing else.
TEST_F(BridgeTest, AListenerOfTheCloseRequestIsReportedToTheWindows) {
    // Left open after the id key; each use adds the id and the closing brace, as in "2}".
    const std::string close_event = "{\"event\":\"window:close-requested\",\"id\":";
    EXPECT_EQ(
        send("main", kOwnPage, call("event:listen", "{\"event\":\"catalog-changed\",\"id\":1}")),
        "result null");
    EXPECT_EQ(send("main", kOwnPage, call("event:listen", close_event + "2}")), "result null");
    EXPECT_EQ(send("main", kOwnPage, call("event:unlisten", close_event + "2}")), "result null");
    EXPECT_EQ(send("main", kOwnPage, call("event:listen", close_event + "-2}")),
              "shell invalid args `id` for command `event:listen`: expected an unsigned integer");
    // One report after four messages: the other event, the unlisten and the listen with a negative
    // id added none.
    EXPECT_EQ(windows_.close_listeners, std::vector<std::string>{"main"});
    // A registration refused for the page's cap reports nothing.
    for (int id = 10; hub_.listen("main", "e", static_cast<uint64_t>(id)); ++id) {
    }
    // The loop above filled the hub directly. The catalog-changed registration is still held, so
    // 255 more fitted, ids 10 to 264, and id 265 ended the loop.
    EXPECT_EQ(send("main", kOwnPage, call("event:listen", close_event + "3}")),
              "shell too many event listeners in window main (at most 256)");
    EXPECT_EQ(windows_.close_listeners, std::vector<std::string>{"main"});
}

TEST(EventHub, NamesAndRegistrations) {
    const std::string longest(kMaxEventNameBytes, 'a');
    for (std::string good :
         std::vector<std::string>{"catalog-changed", "window:close-requested", "a/b_c", "X9"}) {
        EXPECT_TRUE(is_valid_event_name(good)) << good;
    }
    EXPECT_TRUE(is_valid_event_name(longest));
    // The last entry is one byte over the longest name accepted above, which makes the limit
    // inclusive.
    for (const std::string& bad : std::vector<std::string>{"", "has space", "quote'", "semi;colon",
                                                           "dot.name", "名", longest + "a"}) {
        EXPECT_FALSE(is_valid_event_name(bad)) << bad;
    }
    EventHub hub;
    // A registration is the window, the event and the id together. Two ids on one event are
    // separate, and the event counts as listened to until both are gone.
    hub.listen("main", "e", 1);
    hub.listen("main", "e", 2);
    hub.unlisten("main", "e", 1);
    EXPECT_TRUE(hub.has_listener("main", "e"));
    EXPECT_FALSE(hub.has_listener("other", "e"));
    hub.unlisten("main", "e", 2);
    hub.unlisten("main", "e", 2);
    EXPECT_FALSE(hub.has_listener("main", "e"));
    hub.listen("main", kCloseRequestedEvent, 3);
    hub.listen("other", kCloseRequestedEvent, 3);
    hub.forget_window("main");
    EXPECT_FALSE(hub.has_listener("main", kCloseRequestedEvent));
    EXPECT_TRUE(hub.has_listener("other", kCloseRequestedEvent));

    // The cap counts the registrations of each window; leaving frees room, a new page has all.
    for (uint64_t id = 0; id < kMaxListenersPerWindow; ++id) {
        ASSERT_TRUE(hub.listen("main", "e", id));
    }
    // Another event name does not help, since the cap is for the whole window.
    EXPECT_FALSE(hub.listen("main", "f", 1000));
    EXPECT_TRUE(hub.listen("main", "e", 5));  // held already
    EXPECT_TRUE(hub.listen("other", "f", 1000));
    hub.unlisten("main", "e", 7);
    hub.unlisten("main", "e", 7);  // a second time frees nothing more
    // Exactly one place was freed: id 1000 takes it and 1001 is refused. Had the repeated unlisten
    // been counted, both would fit.
    EXPECT_TRUE(hub.listen("main", "f", 1000));
    EXPECT_FALSE(hub.listen("main", "f", 1001));
    hub.forget_window("main");
    EXPECT_TRUE(hub.listen("main", "f", 1001));
}

// Both conditions must hold for the page to be asked. If either fails the window closes at once
// instead of waiting for an answer that cannot come.
TEST(CloseFlow, ThePageIsAskedOnlyWhenItCanAnswer) {
    EXPECT_EQ(decide_close(true, true), CloseAction::ask_page);
    EXPECT_EQ(decide_close(false, true), CloseAction::close_now);
    EXPECT_EQ(decide_close(true, false), CloseAction::close_now);  // web process gone or hung
    EXPECT_EQ(decide_close(false, false), CloseAction::close_now);
}

}  // namespace
}  // namespace ferncrest::shell
