/*
 * Runs rescans, queued location jobs and changed-path refreshes as jobs on the blocking pool. The
 * request functions share the Runtime's flags and queues with the workers and submit a new worker
 * only when none is marked as running. A rescan pass also feeds the location queue, and a full
 * queue asks for a rescan, so these two workers drive each other. Guard objects settle the running
 * flags when a worker leaves by an exception.
 */
#include "app/background_jobs.h"

#include <chrono>
#include <optional>
#include <utility>

#include "app/application.h"
#include "app/blocking_pool.h"
#include "app/command_call.h"
#include "app/events.h"
#include "app/runtime.h"
#include "core/library/root_locator.h"
#include "core/library/session.h"
#include "core/store/store.h"

namespace ferncrest::app {
namespace {

// Clears a worker's running flag when the worker ends, also by an exception.
class ClearOnExit {
  public:
    explicit ClearOnExit(std::atomic<bool>& flag) : flag_(flag) {}
    ClearOnExit(const ClearOnExit&) = delete;
    ClearOnExit& operator=(const ClearOnExit&) = delete;
    ~ClearOnExit() { flag_.exchange(false); }

  private:
    std::atomic<bool>& flag_;
};

// The shortest time between two "scan-progress" events of one scan after its first.
constexpr std::chrono::milliseconds kProgressInterval{500};

// What one scan tells the interface as it goes: "scan-progress" at once when its location turns
// "running" (a rescan starts from "completed", which the interface does not poll), then at most
// every half second while batches are written.
core::ScanProgress scan_progress_events(const AppHandle& app) {
    // Held by pointer, so that copies of the callback share one time and the lambda, whose
    // captures are const, can still update it.
    auto last = std::make_shared<std::optional<std::chrono::steady_clock::time_point>>();
    return [app, last] {
        const auto now = std::chrono::steady_clock::now();
        // An empty time lets the first call through. After an event at 0 ms, calls at 200 and 499
        // ms are dropped and one at 500 ms is sent, which starts the next interval.
        if (*last && now - **last < kProgressInterval) {
            return;
        }
        *last = now;
        emit_event(app, kScanProgress);
    };
}

void rescan_job(const AppHandle& app, const std::shared_ptr<Runtime>& runtime) {
    {
        ClearOnExit running(runtime->rescan_running);
        do {
            // Cleared before the pass, so that a request made during the pass is still set at the
            // loop's test and brings another round.
            runtime->rescan_requested.exchange(false);
            auto before = core::read_revision(*runtime->store);
            if (auto passed = rescan_pass(app, runtime); !passed) {
                report_failure(app, passed.error());
            }
            emit_scan_progress(app, *runtime->store, before);
        } while (runtime->rescan_requested.exchange(false));
    }
    // Such a request found rescan_running still true and submitted nothing. The test has to stand
    // after the block: inside it the flag would still be set, and request_rescan would return
    // without a job.
    if (runtime->rescan_requested.load()) {
        request_rescan(app, runtime);  // asked for between the last test and the clearing
    }
}

void start_root_job_worker(const AppHandle& app, const std::shared_ptr<Runtime>& runtime);

// Takes the next queued location id; none when the queue is empty (the worker is then no longer
// running) or its lock is poisoned (reported; the worker stays marked running).
std::optional<std::string> next_root_job(const AppHandle& app, Runtime& runtime) {
    auto jobs = runtime.root_jobs.lock();
    if (!jobs) {
        report_failure(app, background_task_failed());
        return std::nullopt;
    }
    // The empty test and the clearing of worker_running happen under one lock. An id is therefore
    // queued either before the test, and taken here, or after it, when worker_running already
    // reads false.
    if ((*jobs)->queue.empty()) {
        (*jobs)->worker_running = false;
        return std::nullopt;
    }
    std::string id = std::move((*jobs)->queue.front());
    (*jobs)->queue.pop_front();
    return id;
}

// Hands the queue on when a worker ends by an exception: a new worker takes the remaining ids,
// or, with none left, the queue is marked idle.
class WorkerHandOver {
  public:
    WorkerHandOver(AppHandle app, std::shared_ptr<Runtime> runtime)
        : app_(std::move(app)), runtime_(std::move(runtime)) {}
    WorkerHandOver(const WorkerHandOver&) = delete;
    WorkerHandOver& operator=(const WorkerHandOver&) = delete;
    void finished() { finished_ = true; }
    ~WorkerHandOver() {
        if (finished_) {
            return;
        }
        // Reached only when finished() was not called. If the worker throws while running the
        // first of two ids, that id is already off the queue and is not retried; the second
        // remains, so worker_running stays true and a new worker is started once the lock is
        // released.
        bool restart = false;
        if (auto jobs = runtime_->root_jobs.lock()) {
            restart = !(*jobs)->queue.empty();
            (*jobs)->worker_running = restart;
        }
        if (restart) {
            start_root_job_worker(app_, runtime_);
        }
    }

  private:
    AppHandle app_;
    std::shared_ptr<Runtime> runtime_;
    bool finished_ = false;
};

void root_job_worker(const AppHandle& app, const std::shared_ptr<Runtime>& runtime) {
    WorkerHandOver hand_over(app, runtime);
    while (auto id = next_root_job(app, *runtime)) {
        auto before = core::read_revision(*runtime->store);
        if (auto done =
                runtime->work.run_location_job(*runtime->store, *id, scan_progress_events(app));
            !done) {
            // A failed job is reported and the loop goes on with the next id.
            report_failure(app, done.error());
        }
        emit_scan_progress(app, *runtime->store, before);
    }
    // After an empty queue next_root_job has already cleared worker_running, and another thread
    // may have started a new worker since. Without this call the destructor would write the flag
    // again.
    hand_over.finished();
}

void start_root_job_worker(const AppHandle& app, const std::shared_ptr<Runtime>& runtime) {
    app->blocking_pool().submit([app, runtime] { root_job_worker(app, runtime); });
}

void process_changes_job(const AppHandle& app, const std::shared_ptr<Runtime>& runtime) {
    ClearOnExit running(runtime->changes_running);
    std::vector<std::string> paths;
    if (auto waiting = runtime->changed_paths.lock()) {
        // Takes the waiting paths as one batch; the lock ends with this branch, so the refreshes
        // below run without it.
        paths = (*waiting)->take_all();
    } else {
        report_failure(app, background_task_failed());
        return;
    }
    bool changed = false;
    for (const std::string& path : paths) {
        auto refreshed = runtime->work.refresh_changed_path(*runtime->store, path);
        if (!refreshed) {
            report_failure(app, refreshed.error());
            continue;
        }
        // One notice covers the batch: results of false, true and false emit a single change. The
        // refresh has already run by now, so the short circuit skips no path.
        changed = changed || *refreshed;
    }
    if (changed) {
        notify_catalog_changed(app, *runtime->store);
    }
}

}  // namespace

bool usable_location(const core::ManagedLocation& location) {
    return location.active && !location.paused && location.location_status != "unavailable";
}

void request_rescan(const AppHandle& app, const std::shared_ptr<Runtime>& runtime) {
    // Set before the running flag is tested. In the other order the worker could make its last
    // check between the two steps, and the request would wait with no job to see it.
    runtime->rescan_requested.exchange(true);
    if (runtime->rescan_running.exchange(true)) {
        return;  // the running job sees the request
    }
    app->blocking_pool().submit([app, runtime] { rescan_job(app, runtime); });
}

void queue_root_job(const AppHandle& app, const std::shared_ptr<Runtime>& runtime,
                    const std::string& location_id) {
    // The decision is carried out of the lock's scope, so that starting a worker or asking for a
    // rescan happens without holding root_jobs.
    RootJobs::Step step = RootJobs::Step::nothing_to_do;
    if (auto jobs = runtime->root_jobs.lock()) {
        step = (*jobs)->enqueue(location_id);
    } else {
        report_failure(app, background_task_failed());
        return;
    }
    switch (step) {
        case RootJobs::Step::start_worker:
            start_root_job_worker(app, runtime);
            break;
        // A rescan pass loads the locations itself, so it does not depend on the id having found a
        // place in the queue.
        case RootJobs::Step::queue_full:
            request_rescan(app, runtime);
            break;
        case RootJobs::Step::nothing_to_do:
            break;
    }
}

void start_changes_job(const AppHandle& app, const std::shared_ptr<Runtime>& runtime) {
    // The exchange tests and claims the flag in one step, so of two callers at the same moment
    // only one submits a job.
    if (runtime->changes_running.exchange(true)) {
        return;
    }
    app->blocking_pool().submit([app, runtime] { process_changes_job(app, runtime); });
}

core::Status rescan_pass(const AppHandle& app, const std::shared_ptr<Runtime>& runtime) {
    core::Store& store = *runtime->store;
    const LibraryWork& work = runtime->work;
    // The first availability error of the location check or the scans; later ones are dropped. Any
    // other error from those steps ends the pass at once.
    std::optional<core::AppError> kept;
    if (auto checked = work.check_locations(store); !checked) {
        if (!core::is_availability_error(checked.error())) {
            return checked;
        }
        kept = std::move(checked).error();
    }
    core::Status refreshed = work.refresh_granted_files(store);
    // A tolerated error stays in `refreshed` and is returned at the end if nothing was kept.
    if (!refreshed && !core::is_availability_error(refreshed.error()) &&
        refreshed.error().code != "continuity_conflict") {
        return refreshed;
    }
    FC_TRY(auto locations, work.load_locations(store));
    for (const auto& location : locations) {
        if (usable_location(location) && location.scan_state == "idle") {
            // The location worker is a separate pool job, so it may run alongside the scans below.
            // If the queue is full, this call sets rescan_requested, and a rescan job running this
            // pass then makes another.
            queue_root_job(app, runtime, location.id);
        }
    }
    for (const auto& location : locations) {
        if (!usable_location(location)) {
            continue;
        }
        if (auto scanned = work.scan_location(store, location.id, scan_progress_events(app));
            !scanned) {
            if (!core::is_availability_error(scanned.error())) {
                return scanned;
            }
            if (!kept) {
                kept = std::move(scanned).error();
            }
        }
    }
    // A kept error wins over the one from the granted files: with an unavailable location and a
    // continuity_conflict, the caller gets the availability error.
    if (kept) {
        return core::fail(std::move(*kept));
    }
    return refreshed;
}

// Runs on the calling thread, unlike the workers above.
void run_anchor_sweep(const AppHandle& app, Runtime& runtime) {
    if (auto swept = runtime.work.sweep_document_anchors(*runtime.store); !swept) {
        report_failure(app, swept.error());
    }
}

}  // namespace ferncrest::app
