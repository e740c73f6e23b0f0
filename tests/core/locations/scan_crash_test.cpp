// A scan killed with SIGKILL at random moments: after every kill the library opens sound, its
// search documents equal a rebuild, the scan shows "partial_failure", and a following scan
// completes with every file recorded once.
//
// The tree size and the number of kills can be raised for a long run:
//   FERNCREST_SCAN_CRASH_FILES=100000 FERNCREST_SCAN_CRASH_KILLS=200
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "core/library/open_store.h"
#include "core/library/search_index.h"
#include "core/locations/location_jobs.h"
#include "core/locations/scanning.h"
#include "core/store/store_open.h"
#include "tests/core/locations/location_fixture.h"
#include "tests/support/db_helpers.h"
#include "tests/support/temp_dir.h"

namespace ferncrest::core {
namespace {

namespace fs = std::filesystem;

size_t setting(const char* name, size_t fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : fallback;
}

// `files` empty files in folders of 100, with Chinese and English names.
void make_tree(const fs::path& root, size_t files) {
    for (size_t i = 0; i < files; ++i) {
        const fs::path folder =
            root / ((i / 100) % 2 == 0 ? "资料 " : "docs-") / std::to_string(i / 100);
        if (i % 100 == 0) {
            fs::create_directories(folder);
        }
        const std::string name =
            (i % 2 == 0 ? "会议记录 " : "report-") + std::to_string(i) + (i % 3 ? ".md" : ".txt");
        const int fd = ::open((folder / name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
}

// The body of the child process: opens the library and scans the location, writing one byte to
// `started_fd` when the walk begins. Never returns.
[[noreturn]] void scan_in_child(const std::string& database, const std::string& location_id,
                                int started_fd) {
    testing::HookedWalker walker;
    walker.set_hook([started_fd](size_t items) {
        if (items == 0) {
            [[maybe_unused]] const auto written = ::write(started_fd, "s", 1);
        }
    });
    const platform::Services& system = platform::system_services();
    const platform::Services services{system.files, system.clock, system.ids, walker,
                                      system.markers};
    auto store = open_store(database, services);
    const bool scanned = store && scan_location(**store, location_id);
    ::_exit(scanned ? 0 : 1);
}

enum class ChildEnd { killed, finished, failed };

// Starts a scan in a child process, kills it `delay` after its walk began, and reaps it.
ChildEnd scan_and_kill(const std::string& database, const std::string& location_id,
                       std::chrono::microseconds delay) {
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
        return ChildEnd::failed;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_fds[0]);
        scan_in_child(database, location_id, pipe_fds[1]);
    }
    ::close(pipe_fds[1]);
    char byte = 0;
    const bool started = child > 0 && ::read(pipe_fds[0], &byte, 1) == 1;
    ::close(pipe_fds[0]);
    if (child < 0) {
        return ChildEnd::failed;
    }
    if (started) {
        std::this_thread::sleep_for(delay);
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) {
        return started ? ChildEnd::killed : ChildEnd::failed;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ChildEnd::finished : ChildEnd::failed;
}

using Document = std::tuple<std::string, std::string, std::string, std::string, double, std::string,
                            std::string>;

// Every search document with its three full-text rows, and the full-text rows without one.
std::vector<Document> search_documents(Connection& connection) {
    auto statement =
        connection
            .prepare(
                "SELECT d.entity_id,d.kind,d.name,d.location,ifnull(d.modified_at,-1),"
                "ifnull(t.text,'<none>'),ifnull(s.tokens,'<none>')||'|'||ifnull(n.name,'<none>') "
                "FROM search_documents d LEFT JOIN search_tri t ON t.rowid=d.rowid LEFT JOIN "
                "search_short s ON s.rowid=d.rowid LEFT JOIN search_names n ON n.rowid=d.rowid "
                "ORDER BY d.entity_id")
            .value();
    std::vector<Document> documents;
    while (statement->step().value()) {
        documents.emplace_back(statement->get_text(0).value(), statement->get_text(1).value(),
                               statement->get_text(2).value(), statement->get_text(3).value(),
                               statement->get_double(4).value(), statement->get_text(5).value(),
                               statement->get_text(6).value());
    }
    const int64_t orphans = testing::query_int(
        connection,
        "SELECT (SELECT count(*) FROM search_tri WHERE rowid NOT IN (SELECT rowid FROM "
        "search_documents))+(SELECT count(*) FROM search_short WHERE rowid NOT IN (SELECT rowid "
        "FROM search_documents))+(SELECT count(*) FROM search_names WHERE rowid NOT IN (SELECT "
        "rowid FROM search_documents))");
    documents.emplace_back("orphans", "", "", "", static_cast<double>(orphans), "", "");
    return documents;
}

// The library is sound: SQLite's and FTS5's integrity checks pass and the search documents are
// exactly what a rebuild makes.
void expect_sound(Connection& connection) {
    EXPECT_EQ(testing::query_text(connection, "PRAGMA integrity_check"), "ok");
    EXPECT_TRUE(connection.exec("INSERT INTO search_tri(search_tri) VALUES('integrity-check')"));
    EXPECT_TRUE(
        connection.exec("INSERT INTO search_short(search_short) VALUES('integrity-check')"));
    EXPECT_TRUE(
        connection.exec("INSERT INTO search_names(search_names) VALUES('integrity-check')"));
    const auto stored = search_documents(connection);
    ASSERT_TRUE(connection.exec("BEGIN IMMEDIATE"));
    ASSERT_TRUE(rebuild_search_index(connection));
    const auto rebuilt = search_documents(connection);
    ASSERT_TRUE(connection.exec("ROLLBACK"));
    EXPECT_EQ(stored.size(), rebuilt.size());
    EXPECT_TRUE(stored == rebuilt);
}

// A new library at `database` with `tree` as its one managed location; returns the location id.
std::string new_library(const fs::path& database, const fs::path& tree) {
    fs::remove_all(database.parent_path());
    fs::create_directories(database.parent_path());
    auto store = open_store(database.string(), platform::system_services());
    if (!store) {
        ADD_FAILURE() << store.error().message_en;
        return {};
    }
    auto id = add_location(**store, fs::canonical(tree).string());
    if (!id) {
        ADD_FAILURE() << id.error().message_en;
        return {};
    }
    return *id;
}

// The library holds every file of the tree once, all available, seen by the location's last
// scan, which completed.
void expect_complete(Connection& connection, size_t files) {
    const auto all = static_cast<int64_t>(files);
    EXPECT_EQ(testing::query_text(connection, "SELECT scan_state FROM scan_roots"), "completed");
    EXPECT_EQ(testing::query_int(connection, "SELECT count(*) FROM resources"), all);
    EXPECT_EQ(testing::query_int(connection, "SELECT count(DISTINCT location) FROM resources"),
              all);
    EXPECT_EQ(
        testing::query_int(connection, "SELECT count(*) FROM resources WHERE status='available'"),
        all);
    EXPECT_EQ(testing::query_int(connection,
                                 "SELECT count(*) FROM file_roots f JOIN scan_roots s "
                                 "ON s.id=f.root_id AND s.generation=f.generation"),
              all);
}

// Each child scan is killed at a random moment up to a little past the latest moment used so
// far in the same library, so the kills spread from the first batch towards the scan's end; the
// scans after a kill carry on from what the killed one wrote. A scan that ends before its kill
// starts a new library.
TEST(ScanCrashTest, AScanKilledAtRandomMomentsLeavesASoundLibraryThatTheNextScanCompletes) {
    const size_t files = setting("FERNCREST_SCAN_CRASH_FILES", 20'000);
    const size_t kills_wanted = setting("FERNCREST_SCAN_CRASH_KILLS", 30);
    constexpr std::chrono::microseconds kStep = std::chrono::seconds(2);
    testing::TempDir dir;
    const fs::path tree = dir.path() / "tree";
    make_tree(tree, files);
    const fs::path database = dir.path() / "data" / "ferncrest.sqlite3";
    const platform::Services& system = platform::system_services();

    std::mt19937_64 random(std::random_device{}());
    std::string id = new_library(database, tree);
    std::chrono::microseconds latest{0};
    size_t kills = 0;
    size_t libraries = 1;
    while (kills < kills_wanted) {
        std::uniform_int_distribution<int64_t> moment(0, (latest + kStep).count());
        const std::chrono::microseconds delay(moment(random));
        const ChildEnd end = scan_and_kill(database.string(), id, delay);
        ASSERT_NE(end, ChildEnd::failed);
        auto store = open_store(database.string(), system);
        ASSERT_TRUE(store);
        auto connection = open_connection((*store)->database_path).value();
        expect_sound(connection);
        if (end == ChildEnd::killed) {
            ++kills;
            latest = std::max(latest, delay);
            if (kills % 10 == 0) {
                std::printf("%zu kills, the latest %lld ms into a scan\n", kills,
                            static_cast<long long>(delay.count() / 1000));
                std::fflush(stdout);
            }
            EXPECT_EQ(testing::query_text(connection, "SELECT scan_state FROM scan_roots"),
                      "partial_failure");
        } else {
            expect_complete(connection, files);
        }
        ASSERT_FALSE(::testing::Test::HasFailure()) << "after " << kills << " kills";
        if (end == ChildEnd::finished) {
            id = new_library(database, tree);
            latest = std::chrono::microseconds{0};
            ++libraries;
        }
    }
    auto store = open_store(database.string(), system);
    ASSERT_TRUE(store);
    ASSERT_TRUE(scan_location(**store, id));
    auto connection = open_connection((*store)->database_path).value();
    expect_complete(connection, files);
    expect_sound(connection);
    std::printf("%zu kills on %zu files in %zu libraries\n", kills, files, libraries);
}

}  // namespace
}  // namespace ferncrest::core
