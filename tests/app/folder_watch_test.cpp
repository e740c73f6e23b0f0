// The folder-watcher thread's parts: the event callback, the bounded changed-path set, the
// watch reconciliation and the verification back-off.
#include <gtest/gtest.h>

#include "app/folder_watch.h"
#include "tests/support/app_harness.h"
#include "tests/support/fake_folder_watcher.h"

namespace ferncrest::app {
namespace {

using platform::WatchError;
using platform::WatchEvent;
using platform::WatchEventKind;
using testing::AppHarness;
using testing::FakeFolderWatcher;

// Shows the bound at work. The loop fills the set with /p/0 to /p/255, and the repeated /p/0
// answers false without being moved. The 257th path then pushes out the oldest, /p/0, leaving /p/1
// in front. Had the repeat moved /p/0 to the back, /p/1 would have been dropped and /p/2 would
// lead.
TEST(ChangedPaths, KeepsArrivalOrderEachPathOnceAndDropsTheOldest) {
    ChangedPaths paths;
    for (int i = 0; i < 256; ++i) {
        EXPECT_TRUE(paths.add("/p/" + std::to_string(i)));
    }
    EXPECT_FALSE(paths.add("/p/0"));  // held: keeps its place
    EXPECT_TRUE(paths.add("/p/256"));
    auto taken = paths.take_all();
    ASSERT_EQ(taken.size(), 256u);
    EXPECT_EQ(taken.front(), "/p/1");
    EXPECT_EQ(taken.back(), "/p/256");
    // Taking the paths also empties the set, so a path is handed out once per recording.
    EXPECT_EQ(paths.size(), 0u);
}

TEST(FolderWatch, EventsBecomeChangedPathsAndOneRescanRequest) {
    AppHarness harness;
    ASSERT_TRUE(harness.settle());
    auto runtime = harness.application->state().get()->runtime;
    const std::string db_dir = harness.data_home() + "/app.ferncrest.desktop";
    // The callback is told the database folder so that it can leave out paths below it; otherwise
    // the library's own writes would ask for another rescan.
    WatchContext context(harness.app, runtime, db_dir);
    struct Case {
        platform::WatchNotice notice;
        bool rescan;
        std::vector<std::string> recorded;
    };
    // A path below db_dir is dropped without dropping its neighbours in the same event. Access
    // events count for nothing, while an event naming no path still wants a rescan although there
    // is nothing to record. Recorded paths are normalised: /docs/./c.txt becomes /docs/c.txt and
    // /docs/d/ loses its slash. The last case shares only leading text with db_dir, so a plain
    // prefix comparison would wrongly drop it.
    const Case cases[] = {
        {WatchEvent{WatchEventKind::modified, {db_dir + "/ferncrest.sqlite3-wal"}}, false, {}},
        {WatchEvent{WatchEventKind::created, {db_dir + "/x", "/docs/a.txt"}},
         true,
         {"/docs/a.txt"}},
        {WatchEvent{WatchEventKind::access, {"/docs/b.txt"}}, false, {}},
        {WatchEvent{WatchEventKind::modified, {}}, true, {}},
        {WatchEvent{WatchEventKind::renamed, {"/docs/./c.txt", "/docs/d/"}},
         true,
         {"/docs/c.txt", "/docs/d"}},
        {WatchEvent{WatchEventKind::modified, {db_dir + "-other/f"}}, true, {db_dir + "-other/f"}},
    };
    for (const Case& c : cases) {
        // The context is shared by the cases and the flag stays set once raised, so it is lowered
        // by hand; the path set needs no reset because take_all drains it below.
        context.rescan_wanted = false;
        handle_watch_event(context, c.notice);
        EXPECT_EQ(context.rescan_wanted.load(), c.rescan);
        EXPECT_EQ((*runtime->changed_paths.lock())->take_all(), c.recorded);
    }
    EXPECT_TRUE(harness.error_codes().empty());
    // An overflow means events were lost and no path can be named, so a full rescan is wanted and,
    // unlike the events above, an error code reaches the page.
    handle_watch_event(context, WatchError{platform::WatchErrorKind::overflow, 0, ""});
    EXPECT_TRUE(context.rescan_wanted.load());
    EXPECT_EQ(harness.error_codes(), std::vector<std::string>{"watcher_rescan_required"});
}

// Shared by the test and the work functions, which hold it through a shared_ptr and lock the mutex
// because they may run on other threads than the test's.
struct Scripted {
    std::vector<core::ManagedLocation> locations;
    std::vector<std::string> reconnect_codes;  // one per reconnect; empty text: success
    size_t reconnects = 0;
    std::mutex mutex;
};

TEST(FolderWatch, WatchesTheUsableLocationsAndBacksOffWhileReconnectingFails) {
    auto script = std::make_shared<Scripted>();
    auto location = [](std::string id, std::string status, bool paused) {
        core::ManagedLocation l;
        l.id = id;
        l.path = "/data/" + id;
        l.active = true;
        l.paused = paused;
        l.location_status = std::move(status);
        return l;
    };
    // Only a and b should be watched: "legacy" counts as usable like "available", c fails by its
    // status and d because it is paused.
    script->locations = {location("a", "available", false), location("b", "legacy", false),
                         location("c", "unavailable", false), location("d", "available", true)};
    script->reconnect_codes = {"root_unavailable",
                               "root_unavailable",
                               "root_unavailable",
                               "root_unavailable",
                               "root_unavailable",
                               "database_busy",
                               ""};
    LibraryWork work = library_work();
    work.load_locations = [script](core::Store&) {
        std::lock_guard lock(script->mutex);
        return core::Result<std::vector<core::ManagedLocation>>(script->locations);
    };
    // The scripted locations exist in no library: their scans do nothing.
    work.check_locations = [](core::Store&) { return core::Status{}; };
    work.scan_location = [](core::Store&, const std::string&, const core::ScanProgress&) {
        return core::Status{};
    };
    work.run_location_job = [](core::Store&, const std::string&, const core::ScanProgress&) {
        return core::Status{};
    };
    work.refresh_changed_path = [](core::Store&, const std::string&) {
        return core::Result<bool>(false);
    };
    work.reconnect_locations = [script](core::Store&) -> core::Status {
        std::lock_guard lock(script->mutex);
        // Past the end of the script, at() throws, so there must be one code for each expected
        // reconnect.
        const std::string code = script->reconnect_codes.at(script->reconnects++);
        return code.empty() ? core::Status{}
                            : core::fail(core::AppError::make(code, "失败", "Failed."));
    };
    AppHarness harness(testing::quiet_parts(std::move(work)));
    ASSERT_TRUE(harness.settle());
    auto runtime = harness.application->state().get()->runtime;
    FakeFolderWatcher* fake = nullptr;
    // The raw pointer is kept before ownership moves to the caller, so the test can still steer
    // the fake that the FolderWatch holds.
    WatcherFactory factory = [&fake](platform::WatchCallback callback) {
        auto watcher = std::make_unique<FakeFolderWatcher>(std::move(callback));
        fake = watcher.get();
        return Expected<std::unique_ptr<platform::FolderWatcher>, platform::FsError>(
            std::move(watcher));
    };
    // Time is passed in to start and tick, so minutes of back-off run without sleeping.
    auto start = FolderWatch::Clock::time_point{};
    auto watch = FolderWatch::start(harness.app, runtime, factory, start);
    ASSERT_TRUE(watch);
    // Has to come before the first tick, which tries to watch both /data/a and /data/b.
    fake->refuse("/data/b");
    ASSERT_TRUE(watch->tick(start + std::chrono::seconds(2)));
    EXPECT_EQ(fake->watched(), (std::set<std::string>{"/data/a"}));
    ASSERT_TRUE(watch->tick(start + std::chrono::seconds(4)));  // the failed path is not retried
    EXPECT_EQ(harness.error_codes(), std::vector<std::string>{"watcher_unavailable"});

    // Verifications: 30 s after start, then backing off while reconnecting fails.
    std::vector<long> intervals;
    // Five root_unavailable answers double the interval from 30 s to 60, 120 and 240, then 480 is
    // capped at 300. The database_busy failure keeps it at 300, and the final success puts it back
    // to 30.
    auto now = start + std::chrono::seconds(30);
    for (int i = 0; i < 7; ++i) {
        ASSERT_TRUE(watch->tick(now));
        intervals.push_back(static_cast<long>(watch->verify_interval().count()));
        // Stepping by the interval just set lands each tick exactly when the next verification is
        // due, hence seven reconnects for seven ticks.
        now += watch->verify_interval();
    }
    EXPECT_EQ(intervals, (std::vector<long>{60, 120, 240, 300, 300, 300, 30}));
    EXPECT_EQ(script->reconnects, 7u);
    // Repeats of the same code are reported once; a different code is reported again.
    EXPECT_EQ(
        harness.error_codes(),
        (std::vector<std::string>{"watcher_unavailable", "root_unavailable", "database_busy"}));

    // A command that changed the locations: verified at the next tick; the failed path retried.
    script->reconnect_codes.push_back("");
    runtime->roots_changed = true;
    fake->refuse("/nothing");
    {
        std::lock_guard lock(script->mutex);
        script->locations[0].paused = true;
    }
    // The loop left now 30 s after the last verification, so this tick comes just 1 s after it.
    // Only roots_changed can explain the eighth reconnect.
    ASSERT_TRUE(watch->tick(now - std::chrono::seconds(29)));
    EXPECT_EQ(script->reconnects, 8u);
    // Pausing a takes its watch away, and b is still refused, so nothing is left.
    EXPECT_EQ(fake->watched(), std::set<std::string>{});
    EXPECT_EQ(harness.error_codes().size(), 4u);  // "/data/b" reported again
}

TEST(FolderWatch, AWatcherThatCannotBeMadeIsReportedOnce) {
    AppHarness harness;
    ASSERT_TRUE(harness.settle());
    WatcherFactory refuse = [](platform::WatchCallback) {
        // EMFILE, the process's limit on open files, stands for a system that cannot give a
        // watcher. The factory's failure becomes a null result from start plus an error event, not
        // a failure of the application.
        return Expected<std::unique_ptr<platform::FolderWatcher>, platform::FsError>(
            Unexpected<platform::FsError>{{platform::FsErrorKind::other, EMFILE}});
    };
    EXPECT_EQ(FolderWatch::start(harness.app, harness.application->state().get()->runtime, refuse,
                                 FolderWatch::Clock::now()),
              nullptr);
    auto events = harness.shell->events();
    ASSERT_EQ(harness.error_codes(), std::vector<std::string>{"watcher_unavailable"});
    EXPECT_NE(events.back().second.find("Folder monitoring is unavailable. Use Rescan."),
              std::string::npos);
}

}  // namespace
}  // namespace ferncrest::app
