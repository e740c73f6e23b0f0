// The three coalescing background workers of the Runtime, each one job on the blocking pool: the
// rescan of every managed location and granted file, the location job queue, and the refresh of
// the paths the folder watcher reported. A request while a worker runs never starts a second
// one; the running worker picks it up. A worker's running flag is cleared however the worker
// ends, so a failed step never stops later work.
#pragma once

#include <memory>
#include <string>

#include "app/app_handle.h"
#include "core/records/catalog.h"
#include "core/store/errors.h"

namespace ferncrest::core {
struct Store;
}

namespace ferncrest::app {

struct Runtime;

// Whether the workers scan the location and the folder watcher watches it: active, not paused
// and not unavailable.
bool usable_location(const core::ManagedLocation& location);

// Asks for a full rescan pass; starts the rescan worker unless one runs, which then makes one
// more pass.
void request_rescan(const AppHandle& app, const std::shared_ptr<Runtime>& runtime);

// Queues a location job; starts the location worker when none is due. The same id queued twice
// is one job; a seventeenth distinct id asks for a full rescan instead.
void queue_root_job(const AppHandle& app, const std::shared_ptr<Runtime>& runtime,
                    const std::string& location_id);

// Starts the changed-path worker unless one runs.
void start_changes_job(const AppHandle& app, const std::shared_ptr<Runtime>& runtime);

// One full rescan pass: the locations checked, the granted files refreshed, the idle locations
// queued as location jobs and every usable location scanned. Availability errors (and a
// document conflict of the granted files) let the pass go on and come back at its end.
core::Status rescan_pass(const AppHandle& app, const std::shared_ptr<Runtime>& runtime);

// Binds the tracked documents after a change; a failure is one "operation-error".
void run_anchor_sweep(const AppHandle& app, Runtime& runtime);

}  // namespace ferncrest::app
