// Set-up of the application: a library it must not touch, two instances on one data folder,
// the validation profile and its search log.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "app/validation_profile.h"
#include "core/store/store.h"
#include "tests/support/app_harness.h"
#include "tests/support/db_helpers.h"

namespace ferncrest::app {
namespace {

using testing::AppHarness;
using testing::environment;
using testing::TempDir;

// A path that cannot be opened gives an empty string, not a failure. Binary mode keeps the bytes
// as stored, which the before-and-after comparison depends on.
std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The parent folders come first because an ofstream does not create them. The temporary stream is
// closed at the end of its statement.
void write_bytes(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(Startup, ALibraryItCannotOpenIsLeftAsItWasAndNothingStarts) {
    struct Case {
        std::string name;
        std::function<void(const std::string& path)> make;
        std::string message;
    };
    const Case cases[] = {
        {"schema 12",
         [](const std::string& path) {
             std::filesystem::create_directories(std::filesystem::path(path).parent_path());
             auto connection = core::open_connection(path);
             ASSERT_TRUE(connection);
             testing::run_sql(*connection, "CREATE TABLE kept(x)");
             // SQLite stores user_version in the database header and leaves its meaning to the
             // application. With 12 there, the expected refusal says that a newer version created
             // the data.
             testing::run_sql(*connection, "PRAGMA user_version=12");
         },
         "数据由较新版本创建"},
        {"corrupt", [](const std::string& path) { write_bytes(path, std::string(8192, 'x')); },
         "本地数据操作失败，请重试或检查备份"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string path = dir.file("app.ferncrest.desktop/ferncrest.sqlite3");
        c.make(path);
        // Taken between make and the harness: set-up runs while the harness is constructed, so a
        // later copy could already hold its changes.
        const std::string before = read_bytes(path);
        AppHarness harness(dir.path().string(), testing::quiet_parts());
        ASSERT_FALSE(harness.setup) << c.name;
        EXPECT_NE(harness.setup.error().find(c.message), std::string::npos)
            << c.name << ": " << harness.setup.error();
        EXPECT_EQ(read_bytes(path), before) << c.name;
        EXPECT_EQ(harness.application->state().get(), nullptr) << c.name;
        EXPECT_TRUE(harness.shell->events().empty()) << c.name;
    }
}

// Both instances are open before either writes, then two threads write 25 notes each at the same
// time. The notes reported as written are collected, and afterwards each must be in the database
// once.
TEST(Startup, TwoInstancesOnOneDataFolderLoseNoAcknowledgedNote) {
    TempDir dir;
    AppHarness first(dir.path().string(), testing::quiet_parts());
    AppHarness second(dir.path().string(), testing::quiet_parts());
    ASSERT_TRUE(first.setup);
    ASSERT_TRUE(second.setup);
    std::vector<std::string> saved[2];
    auto writer = [&](AppHarness& harness, std::vector<std::string>& ids, int which) {
        const std::string scope = harness.call("notes").value["scope"];
        for (int i = 0; i < 25; ++i) {
            char id[40];
            // The prefix keeps the two writers' ids apart: which 1 and i 24 give
            // 00000002-0000-4000-8000-000000000024. That is 36 characters and the closing zero,
            // within the 40 of the buffer.
            std::snprintf(id, sizeof id, "%08x-0000-4000-8000-%012d", which + 1, i);
            auto outcome = harness.call("write_note", {{"request",
                                                        {{"scope", scope},
                                                         {"id", id},
                                                         {"text", "n"},
                                                         {"pinned", false},
                                                         {"expected_version", 0},
                                                         {"deleted", false}}}});
            // A call with another outcome is left out and does not fail the test. Only a write
            // that was acknowledged has to be found later.
            if (outcome.kind == testing::CallOutcome::Kind::result) {
                ids.emplace_back(id);
            }
        }
    };
    std::thread a([&] { writer(first, saved[0], 0); });
    std::thread b([&] { writer(second, saved[1], 1); });
    a.join();
    b.join();
    // Without these two checks the loops below would pass on empty lists if every write had been
    // refused.
    EXPECT_FALSE(saved[0].empty());
    EXPECT_FALSE(saved[1].empty());
    // A third connection, opened while both instances are still alive, sees what they have
    // committed and not what they hold in memory.
    auto connection = core::open_connection(first.database_path());
    ASSERT_TRUE(connection);
    EXPECT_EQ(testing::query_text(*connection, "PRAGMA integrity_check"), "ok");
    for (const auto& ids : saved) {
        for (const std::string& id : ids) {
            EXPECT_EQ(testing::query_int(
                          *connection, "SELECT count(*) FROM scratch_notes WHERE id='" + id + "'"),
                      1)
                << id;
        }
    }
}

// The near misses, one character more and one fewer, show that the whole item name is compared.
// With no main window nothing is asked or reported; a close that cannot be delivered still counts
// as one request and adds one event.
TEST(MenuEvent, OnlyTheQuitItemAsksTheMainWindowToClose) {
    struct Case {
        std::string item;
        bool main_exists;
        bool close_delivers;
        size_t close_requests;
        size_t errors;
    };
    const Case cases[] = {
        {"ferncrest-quit", true, true, 1, 0},  {"ferncrest-quit2", true, true, 0, 0},
        {"ferncrest-qui", true, true, 0, 0},   {"ferncrest-quit", false, true, 0, 0},
        {"ferncrest-quit", true, false, 1, 1},
    };
    for (const Case& c : cases) {
        auto shell = std::make_shared<testing::FakeShell>();
        auto application = testing::fake_application(shell);
        if (c.main_exists) {
            shell->add_window("main");
        }
        shell->set_close_delivers(c.close_delivers);
        application->menu_event(c.item);
        EXPECT_EQ(shell->close_requests().size(), c.close_requests) << c.item;
        EXPECT_EQ(shell->events().size(), c.errors) << c.item;
    }
}

TEST(ValidationProfile, WhereTheLibraryLives) {
    TempDir dir;
    const std::string root = dir.file("root");
    std::filesystem::create_directories(root + "/data/deep");
    // Shares the leading characters of root but lies beside it, so a check by plain string prefix
    // would wrongly take it for a child.
    std::filesystem::create_directories(dir.file("root-data"));
    write_bytes(root + "/file", "x");
    const std::string child =
        "Validation data must be an existing child directory of the "
        "confirmed test root";
    struct Case {
        std::map<std::string, std::string> env;
        std::string expected;  // the database path, or the error
    };
    // The accepted path comes back with symbolic links resolved, so the expected value has to be
    // built from the resolved root too.
    const std::string canonical_root = std::filesystem::canonical(root).string();
    // The test root alone changes nothing: the path under XDG_DATA_HOME still applies. The
    // validation variable switches the profile on even when it is empty, which then fails as not
    // absolute. root/data/.. is refused because it resolves to the root itself, and an accepted
    // folder holds the database directly, without the application's subfolder.
    const Case cases[] = {
        {{{"XDG_DATA_HOME", "/d"}}, "/d/app.ferncrest.desktop/ferncrest.sqlite3"},
        {{{"XDG_DATA_HOME", "/d"}, {kTestRootVariable, root}},
         "/d/app.ferncrest.desktop/ferncrest.sqlite3"},
        {{{kValidationDataVariable, root + "/data"}}, "Validation requires FERNCREST_TEST_ROOT"},
        {{{kValidationDataVariable, ""}, {kTestRootVariable, root}},
         "Validation paths must be absolute"},
        {{{kValidationDataVariable, root + "/data"}, {kTestRootVariable, "root"}},
         "Validation paths must be absolute"},
        {{{kValidationDataVariable, root + "/missing"}, {kTestRootVariable, root}},
         "No such file or directory"},
        {{{kValidationDataVariable, root + "/data/.."}, {kTestRootVariable, root}}, child},
        {{{kValidationDataVariable, dir.file("root-data")}, {kTestRootVariable, root}}, child},
        {{{kValidationDataVariable, root + "/file"}, {kTestRootVariable, root}}, child},
        {{{kValidationDataVariable, root + "/data/deep"}, {kTestRootVariable, root}},
         canonical_root + "/data/deep/ferncrest.sqlite3"},
    };
    for (const Case& c : cases) {
        auto location = database_location("app.ferncrest.desktop", environment(c.env));
        EXPECT_EQ(location ? *location : location.error(), c.expected);
    }
}

TEST(ValidationProfile, ACompletedSearchIsLoggedAsOneLine) {
    // The third argument is printed as vm_progress_ticks and the fourth as vm_interrupts, while
    // the keys stand in alphabetical order. 3.0 keeps its point zero, and infinity becomes null
    // because JSON has no number for it.
    EXPECT_EQ(
        search_log_line(7, 12.5, 42, 0),
        "{\"elapsed_ms\":12.5,\"request_id\":7,\"vm_interrupts\":0,\"vm_progress_ticks\":42}\n");
    EXPECT_EQ(
        search_log_line(1, 3.0, 0, 2),
        "{\"elapsed_ms\":3.0,\"request_id\":1,\"vm_interrupts\":2,\"vm_progress_ticks\":0}\n");
    EXPECT_EQ(
        search_log_line(1, std::numeric_limits<double>::infinity(), 0, 0),
        "{\"elapsed_ms\":null,\"request_id\":1,\"vm_interrupts\":0,\"vm_progress_ticks\":0}\n");
    TempDir dir;
    std::filesystem::create_directories(dir.file("data"));
    auto env = environment(
        {{kValidationDataVariable, dir.file("data")}, {kTestRootVariable, dir.path().string()}});
    log_search_execution(env, 3, 1.25, 5, 1);
    log_search_execution(env, 4, 2.0, 6, 0);
    EXPECT_EQ(read_bytes(dir.file("data/search-execution.jsonl")),
              search_log_line(3, 1.25, 5, 1) + search_log_line(4, 2.0, 6, 0));
    // With its folder gone the log must neither throw nor create the folder again.
    std::filesystem::remove_all(dir.file("data"));
    log_search_execution(env, 5, 1.0, 0, 0);  // silently nothing
    EXPECT_FALSE(std::filesystem::exists(dir.file("data")));
}

}  // namespace
}  // namespace ferncrest::app
