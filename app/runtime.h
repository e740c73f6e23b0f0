// Runtime: the application's shared state besides the updater's, made once at set-up and shared
// by commands, background jobs, the folder-watcher thread and the watcher's callback. Its four
// mutexes are never nested and never held across a database call, a job start, a dialog or an
// event; its flags decide lock-free which caller starts a worker.
#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/library_work.h"
#include "app/search_sessions.h"
#include "base/owned_lock.h"

namespace ferncrest::core {
struct Store;
}

namespace ferncrest::app {

// Paths named by folder events, waiting for the changed-path worker: arrival order, each path
// once, at most kLimit (a new path beyond it pushes the oldest out).
class ChangedPaths {
  public:
    static constexpr size_t kLimit = 256;

    // False when the path was already held (it keeps its place).
    bool add(const std::string& path);
    // Every waiting path in arrival order; leaves none.
    std::vector<std::string> take_all();
    size_t size() const { return order_.size(); }

  private:
    std::deque<std::string> order_;
    std::unordered_set<std::string> held_;
};

// The location job queue: at most kLimit distinct location ids, and whether a worker is due or
// running.
struct RootJobs {
    static constexpr size_t kLimit = 16;

    enum class Step { start_worker, nothing_to_do, queue_full };
    // Queues `id` unless it is queued or the queue is full; says whether a worker must start.
    Step enqueue(const std::string& id);

    std::deque<std::string> queue;
    bool worker_running = false;
};

struct Runtime {
    Runtime(std::shared_ptr<core::Store> store_, LibraryWork work_)
        : store(std::move(store_)), work(std::move(work_)) {}
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    const std::shared_ptr<core::Store> store;  // never null
    const LibraryWork work;
    base::OwnedMutex<ChangedPaths> changed_paths;
    base::OwnedMutex<RootJobs> root_jobs;
    base::OwnedMutex<SearchSessions> search_sessions;
    std::atomic<bool> rescan_running{false};
    std::atomic<bool> rescan_requested{false};
    std::atomic<bool> roots_changed{false};  // a command changed the managed locations
    std::atomic<bool> changes_running{false};
    // The application is going away: the folder watch ends at its next tick and lets go of it.
    std::atomic<bool> closing{false};
};

}  // namespace ferncrest::app
