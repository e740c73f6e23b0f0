// The Runtime's background workers: coalescing, failures reported as events, and flags that a
// failing step never leaves set.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include "app/background_jobs.h"
#include "tests/support/app_harness.h"

namespace ferncrest::app {
namespace {

using testing::AppHarness;

// Holds the steps that wait on it until opened.
class Gate {
  public:
    // Counts the arrival and wakes someone_waits before blocking. A step that comes after open
    // passes straight through. Both directions share one condition variable, hence notify_all.
    void wait() {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // The wait is bounded, so a step that does not arrive fails the test instead of hanging it.
    // The count does not go down again, so this stays true after the gate opens.
    bool someone_waits() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, testing::kPatience, [&] { return waiting_ > 0; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int waiting_ = 0;
    bool open_ = false;
};

// The tests compare only the code; the two messages are fixed filler.
core::AppError error_of(const std::string& code) {
    return core::AppError::make(code, "失败", "Failed.");
}

// The defaults describe a location that a pass scans; a test changes the status or the pause to
// have it left out.
core::ManagedLocation location(std::string id, std::string status = "available",
                               bool paused = false) {
    core::ManagedLocation l;
    l.id = std::move(id);
    l.path = "/data/" + l.id;
    l.active = true;
    l.paused = paused;
    l.location_status = std::move(status);
    l.scan_state = "scanned";
    return l;
}

// Atomic, because the steps change these on worker threads while the test reads them.
struct Counters {
    std::atomic<int> passes{0};
    std::atomic<int> location_jobs{0};
    std::atomic<bool> throw_next{false};
};

// Replaces two steps of library_work and leaves the others as they are. Without a gate, a pass
// runs straight through.
LibraryWork counting_work(const std::shared_ptr<Counters>& counters,
                          const std::shared_ptr<Gate>& gate = nullptr) {
    LibraryWork work = library_work();
    work.check_locations = [counters, gate](core::Store&) -> core::Status {
        // Counted on entry, so a pass held at the gate or ended by the throw is already included.
        ++counters->passes;
        if (gate) {
            gate->wait();
        }
        // The exchange clears the flag as it reads it, so exactly one pass throws.
        if (counters->throw_next.exchange(false)) {
            throw std::runtime_error("a step that throws");
        }
        return {};
    };
    work.run_location_job = [counters](core::Store&, const std::string& id,
                                       const core::ScanProgress&) -> core::Status {
        ++counters->location_jobs;
        if (id == "throws") {
            throw std::runtime_error("a location job that throws");
        }
        if (id == "fails") {
            return core::fail(error_of("not_authorized"));
        }
        return {};
    };
    return work;
}

TEST(BackgroundJobs, RequestsDuringAPassMakeExactlyOneMorePass) {
    auto counters = std::make_shared<Counters>();
    auto gate = std::make_shared<Gate>();
    AppHarness harness(testing::quiet_parts(counting_work(counters, gate)));
    ASSERT_TRUE(harness.setup);
    ASSERT_TRUE(gate->someone_waits());  // the first rescan of set-up is in its pass
    auto runtime = harness.application->state().get()->runtime;
    // All three requests arrive while the first pass is held, so they merge: one pass running plus
    // one more makes 2, not 4.
    for (int i = 0; i < 3; ++i) {
        request_rescan(harness.app, runtime);
    }
    gate->open();
    ASSERT_TRUE(harness.settle());
    EXPECT_EQ(counters->passes, 2);
    auto names = harness.names();
    // One announcement for each of the two passes; the merged requests add none.
    EXPECT_EQ(std::count(names.begin(), names.end(), "scan-progress"), 2);
}

// A rescan starts from "completed", which the interface does not poll: the scan's progress is
// announced while the pass still runs, not only at its end.
TEST(BackgroundJobs, ScansAnnounceTheirProgressWhileTheyRun) {
    // The two rounds reach the same scan by different ways: a full rescan uses scan_location, a
    // single location's job uses run_location_job.
    for (const bool location_job : {false, true}) {
        auto gate = std::make_shared<Gate>();
        // Stays false while the harness sets up, so the first rescan can finish; it is turned on
        // only for the scan under test.
        auto held = std::make_shared<std::atomic<bool>>(false);
        LibraryWork work = library_work();
        work.check_locations = [](core::Store&) { return core::Status{}; };
        work.refresh_granted_files = [](core::Store&) { return core::Status{}; };
        work.load_locations = [](core::Store&) -> core::Result<std::vector<core::ManagedLocation>> {
            return std::vector<core::ManagedLocation>{location("a")};
        };
        const auto scan = [gate, held](core::Store&, const std::string&,
                                       const core::ScanProgress& progress) -> core::Status {
            progress();  // the location turned "running"
            progress();  // a batch at once after: not announced again so soon
            if (*held) {
                gate->wait();
            }
            return {};
        };
        work.scan_location = scan;
        work.run_location_job = scan;
        AppHarness harness(testing::quiet_parts(std::move(work)));
        ASSERT_TRUE(harness.settle());
        // Set-up has announced progress of its own, which would spoil the exact count below.
        harness.forget_events();
        *held = true;
        auto runtime = harness.application->state().get()->runtime;
        if (location_job) {
            queue_root_job(harness.app, runtime, "a");
        } else {
            request_rescan(harness.app, runtime);
        }
        // The gate comes after both progress calls, so by now the scan has made them and is still
        // running.
        ASSERT_TRUE(gate->someone_waits());
        const auto announced = [&] {
            auto names = harness.names();
            return std::count(names.begin(), names.end(), "scan-progress");
        };
        // The announcement may reach the harness a little later than the call, so the test polls
        // for it.
        ASSERT_TRUE(AppHarness::eventually([&] { return announced() > 0; })) << location_job;
        // Two calls but one event: the second came too soon after the first. The scan is still
        // held, so this cannot be the announcement at its end.
        EXPECT_EQ(announced(), 1) << location_job;
        gate->open();
        ASSERT_TRUE(harness.settle());
    }
}

TEST(BackgroundJobs, AWorkerThatFailsLeavesTheFlagsClear) {
    auto counters = std::make_shared<Counters>();
    // Set before the harness exists, because set-up itself starts the pass that has to throw.
    counters->throw_next = true;
    AppHarness harness(testing::quiet_parts(counting_work(counters)));
    ASSERT_TRUE(harness.settle());  // the first pass threw
    EXPECT_EQ(counters->passes, 1);
    auto runtime = harness.application->state().get()->runtime;
    request_rescan(harness.app, runtime);  // still starts a pass
    ASSERT_TRUE(harness.settle());
    EXPECT_EQ(counters->passes, 2);

    // A location job that throws hands the queue on; later jobs still run.
    for (const char* id : {"a", "throws", "fails", "b"}) {
        queue_root_job(harness.app, runtime, id);
    }
    // Each job counts on entry, so the throwing and the failing one are included in the 4.
    ASSERT_TRUE(AppHarness::eventually([&] { return counters->location_jobs == 4; }));
    ASSERT_TRUE(harness.settle());
    // Queued after the worker has settled, so this job runs only if the earlier throw left no flag
    // behind that blocks a new start.
    queue_root_job(harness.app, runtime, "c");
    ASSERT_TRUE(AppHarness::eventually([&] { return counters->location_jobs == 5; }));
    // Only the returned failure is reported as an error event; neither the thrown pass nor the
    // thrown job adds a code.
    EXPECT_EQ(harness.error_codes(), std::vector<std::string>{"not_authorized"});
}

TEST(BackgroundJobs, TheChangedPathWorkerClearsItsFlagWhenARefreshThrows) {
    LibraryWork work = library_work();
    // Declared before the harness and so destroyed after it, since the step captures it by
    // reference.
    std::atomic<int> refreshed{0};
    work.refresh_changed_path = [&](core::Store&, const std::string& path) -> core::Result<bool> {
        ++refreshed;
        if (path == "/throws") {
            throw std::runtime_error("refresh throws");
        }
        if (path == "/fails") {
            return core::fail(error_of("resource_unavailable"));
        }
        return true;
    };
    AppHarness harness(testing::quiet_parts(std::move(work)));
    ASSERT_TRUE(harness.settle());
    auto runtime = harness.application->state().get()->runtime;
    // The order matters: a returned error lets the job go on to the next path, while the throw in
    // third place ends it before /after is tried.
    for (const char* path : {"/fails", "/changed", "/throws", "/after"}) {
        (*runtime->changed_paths.lock())->add(path);
    }
    start_changes_job(harness.app, runtime);
    ASSERT_TRUE(harness.settle());
    EXPECT_EQ(refreshed, 3);  // the job ended at the throw
    EXPECT_EQ(harness.error_codes(), std::vector<std::string>{"resource_unavailable"});
    (*runtime->changed_paths.lock())->add("/again");
    start_changes_job(harness.app, runtime);
    // The fourth refresh can only come from a new job, which shows that the throw did not leave
    // the worker marked as running.
    ASSERT_TRUE(AppHarness::eventually([&] { return refreshed == 4; }));
    ASSERT_TRUE(harness.settle());
    auto names = harness.names();
    // /changed and /again both report a change, in separate jobs, yet a single announcement is
    // expected over the two.
    EXPECT_EQ(std::count(names.begin(), names.end(), "catalog-changed"), 1);
}

TEST(BackgroundJobs, TheSeventeenthLocationFallsBackToAFullRescan) {
    auto counters = std::make_shared<Counters>();
    auto gate = std::make_shared<Gate>();
    LibraryWork work = counting_work(counters);
    // Replaces the counting step with one that also blocks, so the first job stays out of the
    // queue while the others pile up behind it.
    work.run_location_job = [gate, counters](core::Store&, const std::string&,
                                             const core::ScanProgress&) -> core::Status {
        ++counters->location_jobs;
        gate->wait();
        return {};
    };
    AppHarness harness(testing::quiet_parts(std::move(work)));
    ASSERT_TRUE(harness.settle());
    auto runtime = harness.application->state().get()->runtime;
    queue_root_job(harness.app, runtime, "running");
    ASSERT_TRUE(gate->someone_waits());  // taken out of the queue
    for (int i = 0; i < 16; ++i) {
        queue_root_job(harness.app, runtime, "id-" + std::to_string(i));
    }
    queue_root_job(harness.app, runtime, "id-3");  // already queued: nothing
    // The running job is not in the queue, so the sixteen are id-0 to id-15, and the repeated id-3
    // added nothing.
    EXPECT_EQ((*runtime->root_jobs.lock())->queue.size(), 16u);
    // Set-up has already made a pass, so the test compares with the count at this point.
    const int passes = counters->passes;
    queue_root_job(harness.app, runtime, "id-16");
    // The extra pass starts while the location job is still held at the gate, so the fallback does
    // not wait for the queue to empty.
    ASSERT_TRUE(AppHarness::eventually([&] { return counters->passes == passes + 1; }));
    gate->open();
    ASSERT_TRUE(harness.settle());
    // The job named running plus the sixteen queued ones make 17; id-16 was covered by the rescan
    // and got no job of its own.
    EXPECT_EQ(counters->location_jobs, 17);
}

// Shows which failures stop a pass. After root_unavailable or continuity_conflict the scans still
// run, and the first such error is the one reported; after database_busy or database_error no
// location is scanned. The location with status legacy is scanned like an available one, while the
// unavailable and the paused ones are skipped.
TEST(BackgroundJobs, APassGoesOnAfterAvailabilityErrorsAndReportsTheFirst) {
    struct Case {
        std::string check;    // code of check_locations, empty: success
        std::string refresh;  // code of refresh_granted_files
        std::vector<std::string> scan_fails;
        std::vector<std::string> scanned;
        std::string reported;  // empty: none
    };
    // In the third case both early steps fail, and only the code of check_locations, which comes
    // first, is expected.
    const std::vector<Case> cases = {
        {"", "", {"b"}, {"a", "b", "c", "legacy"}, ""},
        {"", "", {}, {"a", "b", "c", "legacy"}, ""},
        {"root_unavailable",
         "continuity_conflict",
         {},
         {"a", "b", "c", "legacy"},
         "root_unavailable"},
        {"", "continuity_conflict", {}, {"a", "b", "c", "legacy"}, "continuity_conflict"},
        {"database_busy", "", {}, {}, "database_busy"},
        {"", "database_error", {}, {}, "database_error"},
    };
    for (const Case& c : cases) {
        // The worker fills this list, so it is shared with the step and guarded by the mutex.
        auto scanned = std::make_shared<std::vector<std::string>>();
        auto mutex = std::make_shared<std::mutex>();
        LibraryWork work = library_work();
        work.check_locations = [c](core::Store&) -> core::Status {
            return c.check.empty() ? core::Status{} : core::fail(error_of(c.check));
        };
        work.refresh_granted_files = [c](core::Store&) -> core::Status {
            return c.refresh.empty() ? core::Status{} : core::fail(error_of(c.refresh));
        };
        work.load_locations = [](core::Store&) -> core::Result<std::vector<core::ManagedLocation>> {
            return std::vector<core::ManagedLocation>{location("a"),
                                                      location("b"),
                                                      location("c"),
                                                      location("legacy", "legacy"),
                                                      location("gone", "unavailable"),
                                                      location("paused", "available", true)};
        };
        work.scan_location = [c, scanned, mutex](core::Store&, const std::string& id,
                                                 const core::ScanProgress&) -> core::Status {
            std::lock_guard lock(*mutex);
            scanned->push_back(id);
            // The id is recorded before the failure, so b appears in the list, and c and legacy
            // must still follow it.
            if (std::find(c.scan_fails.begin(), c.scan_fails.end(), id) != c.scan_fails.end()) {
                return core::fail(error_of("root_unavailable"));
            }
            return {};
        };
        AppHarness harness(testing::quiet_parts(std::move(work)));
        ASSERT_TRUE(harness.settle());
        std::lock_guard lock(*mutex);
        // Comparing whole vectors checks the order of the scans as well as which ones ran.
        EXPECT_EQ(*scanned, c.scanned) << c.check << c.refresh;
        std::vector<std::string> expected;
        // The first case leaves reported empty although its scan of b fails, so the code that scan
        // returns is expected here instead.
        if (!c.scan_fails.empty()) {
            expected.push_back("root_unavailable");
        } else if (!c.reported.empty()) {
            expected.push_back(c.reported);
        }
        EXPECT_EQ(harness.error_codes(), expected) << c.check << c.refresh;
    }
}

}  // namespace
}  // namespace ferncrest::app
