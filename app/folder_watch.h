// The folder-watcher thread: keeps the folders of the usable managed locations and the granted
// files watched, hands the paths of folder events to the changed-path worker, turns bursts of
// events into one rescan request, and verifies the managed locations every 30 seconds (at once
// after a command changed them), backing off to 60, 120, 240 and 300 seconds while reconnecting
// fails.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/app_handle.h"
#include "base/owned_lock.h"
#include "platform/folder_watcher.h"

namespace ferncrest::app {

struct Runtime;
class ChangedPaths;

using WatcherFactory =
    std::function<Expected<std::unique_ptr<platform::FolderWatcher>, platform::FsError>(
        platform::WatchCallback)>;

// The system's recursive watcher.
WatcherFactory system_watcher_factory();

// What the watcher's callback works with, on the watcher's own thread.
struct WatchContext {
    WatchContext(AppHandle app_, std::shared_ptr<Runtime> runtime_, std::string database_directory_)
        : app(std::move(app_)),
          runtime(std::move(runtime_)),
          database_directory(std::move(database_directory_)) {}

    AppHandle app;
    std::shared_ptr<Runtime> runtime;
    std::string database_directory;  // events only under it are the application's own files
    std::atomic<bool> rescan_wanted{false};
};

// One event or error of the system watcher.
void handle_watch_event(WatchContext& context, const platform::WatchNotice& notice);

// Adds the event's paths that lie outside the database folder, each once, the oldest dropped
// beyond the limit.
void record_changed_paths(ChangedPaths& paths, const std::vector<std::string>& event_paths,
                          const std::string& database_directory);

// Whether `path` is `folder` or lies under it, compared whole component by component.
bool path_within(const std::string& path, const std::string& folder);

class FolderWatch {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kTick{2};
    static constexpr std::chrono::seconds kVerifyInterval{30};

    // Creates the system watcher; null after reporting watcher_unavailable when it cannot.
    static std::unique_ptr<FolderWatch> start(AppHandle app, std::shared_ptr<Runtime> runtime,
                                              const WatcherFactory& factory, Clock::time_point now);
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;
    ~FolderWatch();

    // One tick (after its sleep): the changed-path worker, the verification when due, the watch
    // reconciliation and the rescan request. False when the thread should end.
    bool tick(Clock::time_point now);

    std::chrono::seconds verify_interval() const { return verify_interval_; }
    std::set<std::string> watched() const;
    const std::shared_ptr<WatchContext>& context() const { return context_; }

  private:
    FolderWatch(std::shared_ptr<WatchContext> context, Clock::time_point now);
    void verify_locations();
    bool reconcile_watches(bool changed_by_command);

    std::shared_ptr<WatchContext> context_;
    mutable base::OwnedMutex<std::set<std::string>> watched_;
    std::set<std::string> failed_;
    std::chrono::seconds verify_interval_ = kVerifyInterval;
    Clock::time_point next_verify_;
    std::optional<std::string> last_reconnect_error_;
    std::unique_ptr<platform::FolderWatcher> watcher_;  // last: stops before the rest goes
};

// Starts the detached watcher thread; it runs until the process ends.
void start_folder_watcher(const AppHandle& app, const std::shared_ptr<Runtime>& runtime,
                          WatcherFactory factory);

}  // namespace ferncrest::app
