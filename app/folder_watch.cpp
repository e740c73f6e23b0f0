/*
 * Keeps a recursive file watcher in step with the stored locations and turns its notices into
 * rescans. Two threads meet here: the watcher's callback only queues changed paths and raises a
 * flag, while the detached thread wakes every two seconds to start the changed-path job, verify
 * locations when due, adjust the watches and, last, turn the flag into a rescan request. They
 * share the watch context and the runtime. The remaining state belongs to the ticking thread,
 * except the watched set, which has a lock so that it can be read from outside.
 */
#include "app/folder_watch.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>
#include <utility>

#include "app/background_jobs.h"
#include "app/command_call.h"
#include "app/events.h"
#include "app/runtime.h"
#include "core/store/store.h"

namespace ferncrest::app {
namespace {

namespace fs = std::filesystem;

core::AppError watcher_unavailable() {
    return core::AppError::make("watcher_unavailable", "目录监听不可用，请使用重新扫描",
                                "Folder monitoring is unavailable. Use Rescan.");
}

core::AppError location_not_watched() {
    return core::AppError::make("watcher_unavailable", "一个管理位置监听失败，请检查磁盘并重新扫描",
                                "A managed location could not be monitored. Check the disk and "
                                "rescan.");
}

core::AppError rescan_required() {
    return core::AppError::make("watcher_rescan_required", "目录通知不完整，正在重新核对",
                                "Folder notifications are incomplete. Rechecking the files.");
}

// A path in the form the changed-path queue compares: "." and ".." parts resolved, no trailing
// separator.
std::string normal_path(const std::string& path) {
    // Works on the text alone, without resolving symbolic links: "/a/b/../c/" becomes "/a/c". The
    // size check keeps the root "/" from being emptied.
    std::string normal = fs::path(path).lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/') {
        normal.pop_back();
    }
    return normal;
}

using Locations = std::vector<core::ManagedLocation>;

// Whether a location of `after` is new in `before` or moved or changed its status there.
bool locations_changed(const Locations& before, const Locations& after) {
    // Walks `after` only, so a location that merely disappeared does not count as a change.
    return std::any_of(after.begin(), after.end(), [&](const core::ManagedLocation& now) {
        auto was = std::find_if(before.begin(), before.end(),
                                [&](const auto& old) { return old.id == now.id; });
        return was == before.end() || was->path != now.path ||
               was->location_status != now.location_status;
    });
}

// Locations that became available again (or moved) since `before`.
std::vector<std::string> newly_available(const Locations& before, const Locations& after) {
    std::vector<std::string> ids;
    for (const auto& now : after) {
        if (!now.active || now.location_status != "available") {
            continue;
        }
        auto was = std::find_if(before.begin(), before.end(),
                                [&](const auto& old) { return old.id == now.id; });
        // A location missing from `before` is left out, as is one that was already available at
        // the same path.
        if (was != before.end() && (was->path != now.path || was->location_status != "available")) {
            ids.push_back(now.id);
        }
    }
    return ids;
}

}  // namespace

WatcherFactory system_watcher_factory() {
    return [](platform::WatchCallback callback) {
        return platform::create_folder_watcher(std::move(callback), platform::WatchOptions{});
    };
}

bool path_within(const std::string& path, const std::string& folder) {
    const fs::path inner(path);
    const fs::path outer(folder);
    // Matching whole parts keeps "/data/library/x" out of "/data/lib", which a plain prefix test
    // would accept. An empty `folder` has no parts and so contains every path.
    auto in = inner.begin();
    for (const auto& part : outer) {
        if (part.empty()) {
            continue;  // a trailing separator
        }
        if (in == inner.end() || *in != part) {
            return false;
        }
        ++in;
    }
    return true;
}

void record_changed_paths(ChangedPaths& paths, const std::vector<std::string>& event_paths,
                          const std::string& database_directory) {
    for (const std::string& path : event_paths) {
        std::string normal = normal_path(path);
        if (!path_within(normal, database_directory)) {
            paths.add(normal);
        }
    }
}

void handle_watch_event(WatchContext& context, const platform::WatchNotice& notice) {
    const auto* event = std::get_if<platform::WatchEvent>(&notice);
    // A notice that is not an event means that changes may have been missed, so only a rescan can
    // catch up.
    if (event == nullptr) {
        context.rescan_wanted.store(true);
        report_failure(context.app, rescan_required());
        return;
    }
    if (event->kind == platform::WatchEventKind::access) {
        return;
    }
    // all_of is true for an empty list, hence the separate check: an event without paths still
    // asks for a rescan. Without this filter, the application's own database writes would ask for
    // one too.
    const bool own_files_only =
        !event->paths.empty() &&
        std::all_of(event->paths.begin(), event->paths.end(), [&](const std::string& path) {
            return path_within(normal_path(path), context.database_directory);
        });
    if (own_files_only) {
        return;
    }
    // Raised before the queue is locked, so the rescan still happens when the lock fails and the
    // paths are lost.
    context.rescan_wanted.store(true);
    auto paths = context.runtime->changed_paths.lock();
    if (!paths) {
        report_failure(context.app, background_task_failed());
        return;
    }
    record_changed_paths(**paths, event->paths, context.database_directory);
}

FolderWatch::FolderWatch(std::shared_ptr<WatchContext> context, Clock::time_point now)
    : context_(std::move(context)), next_verify_(now + kVerifyInterval) {}

FolderWatch::~FolderWatch() {
    watcher_.reset();  // no callback runs once the system watcher is gone
}

std::unique_ptr<FolderWatch> FolderWatch::start(AppHandle app, std::shared_ptr<Runtime> runtime,
                                                const WatcherFactory& factory,
                                                Clock::time_point now) {
    // Brought into the same form as the event paths, because path_within compares the parts as
    // text.
    std::string database_directory = normal_path(core::database_directory(*runtime->store));
    auto context = std::make_shared<WatchContext>(std::move(app), std::move(runtime),
                                                  std::move(database_directory));
    // The callback captures the shared context, not the FolderWatch, which does not exist yet; the
    // context lives as long as the callback does.
    auto created = factory(
        [context](const platform::WatchNotice& notice) { handle_watch_event(*context, notice); });
    if (!created) {
        report_failure(context->app, watcher_unavailable());
        return nullptr;
    }
    std::unique_ptr<FolderWatch> watch(new FolderWatch(context, now));
    watch->watcher_ = std::move(*created);
    return watch;
}

// Returns a copy, or an empty set when the lock fails.
std::set<std::string> FolderWatch::watched() const {
    auto held = watched_.lock();
    return held ? **held : std::set<std::string>();
}

bool FolderWatch::tick(Clock::time_point now) {
    const auto& app = context_->app;
    const auto& runtime = context_->runtime;
    start_changes_job(app, runtime);
    // Reads and clears in one step, so a command that changes the locations later in this tick
    // leaves the flag set for the next one.
    const bool changed_by_command = runtime->roots_changed.exchange(false);
    if (changed_by_command || now >= next_verify_) {
        verify_locations();
        // Must follow the verification, which has just reset or lengthened the interval.
        next_verify_ = now + verify_interval_;
    }
    return reconcile_watches(changed_by_command);
}

void FolderWatch::verify_locations() {
    const auto& app = context_->app;
    const auto& runtime = context_->runtime;
    core::Store& store = *runtime->store;
    // Loaded on both sides of the reconnect, so the comparison shows what changed around it. If
    // either load fails, the comparison is skipped, but the reconnect result still sets the
    // interval.
    auto before = runtime->work.load_locations(store);
    core::Status reconnected = runtime->work.reconnect_locations(store);
    auto after = runtime->work.load_locations(store);
    if (before && after && locations_changed(*before, *after)) {
        // Lets the reconciliation later in this tick retry folders that could not be watched
        // before.
        failed_.clear();
        notify_catalog_changed(app, store);
        for (const std::string& id : newly_available(*before, *after)) {
            queue_root_job(app, runtime, id);
        }
    }
    if (reconnected) {
        verify_interval_ = kVerifyInterval;
        last_reconnect_error_.reset();
        return;
    }
    const std::string& code = reconnected.error().code;
    // An error that repeats with the same code is reported once. The first failure differs from
    // the empty optional, and a success resets it, so the same code is reported again after a
    // recovery.
    if (last_reconnect_error_ != code) {
        report_failure(app, reconnected.error());
    }
    last_reconnect_error_ = code;
    // Capping before doubling gives 30, 60, 120, 240 and then 300 seconds, where it stays.
    verify_interval_ = std::min(verify_interval_, std::chrono::seconds(150)) * 2;
}

bool FolderWatch::reconcile_watches(bool changed_by_command) {
    const auto& app = context_->app;
    const auto& runtime = context_->runtime;
    core::Store& store = *runtime->store;
    auto locations = runtime->work.load_locations(store);
    // With the list unknown, the existing watches stay as they are and a wanted rescan keeps its
    // flag.
    if (!locations) {
        return true;  // the next tick tries again
    }
    std::set<std::string> wanted;
    for (const auto& location : *locations) {
        if (usable_location(location)) {
            wanted.insert(location.path);
        }
    }
    if (auto granted = runtime->work.granted_file_paths(store)) {
        wanted.insert(granted->begin(), granted->end());
    }
    if (changed_by_command) {
        // The command may have cured the cause, so each failed path gets another try.
        failed_.clear();
    }
    // A path that is no longer wanted is forgotten, so it is tried afresh if it comes back.
    std::erase_if(failed_, [&](const std::string& path) { return !wanted.contains(path); });
    {
        auto watched = watched_.lock();
        if (!watched) {
            // Passed on by tick, this ends the watcher thread.
            return false;
        }
        std::erase_if(**watched, [&](const std::string& path) {
            if (wanted.contains(path)) {
                return false;
            }
            auto ignored = watcher_->unwatch(path);
            (void)ignored;
            return true;
        });
        for (const std::string& path : wanted) {
            // Skipping failed paths keeps one bad folder from being retried and reported every two
            // seconds.
            if ((*watched)->contains(path) || failed_.contains(path)) {
                continue;
            }
            if (watcher_->watch(path)) {
                (*watched)->insert(path);
            } else {
                failed_.insert(path);
                report_failure(app, location_not_watched());
            }
        }
    }
    // However many events arrived since the last tick, they make one request. One that arrives
    // after the exchange raises the flag again for the next tick.
    if (context_->rescan_wanted.exchange(false)) {
        request_rescan(app, runtime);
    }
    return true;
}

void start_folder_watcher(const AppHandle& app, const std::shared_ptr<Runtime>& runtime,
                          WatcherFactory factory) {
    std::thread thread;
    try {
        thread = std::thread([app, runtime, factory = std::move(factory)] {
            // Created, ticked and destroyed on this one thread, which is why the failed set and
            // the verification timing need no lock.
            auto watch = FolderWatch::start(app, runtime, factory, FolderWatch::Clock::now());
            if (!watch) {
                return;
            }
            // Sleeping first leaves `closing` checked right before each tick, so no new tick
            // starts once it is seen set.
            do {
                std::this_thread::sleep_for(FolderWatch::kTick);
            } while (!runtime->closing && watch->tick(FolderWatch::Clock::now()));
        });
    } catch (const std::system_error& error) {
        std::fprintf(stderr, "failed to spawn thread: %s\n", error.what());
        std::fflush(stderr);
        // Ends the process without running destructors or exit handlers.
        std::_Exit(101);
    }
    // Nothing joins the thread; its own copies of the handle and the runtime keep them alive while
    // it runs.
    thread.detach();
}

}  // namespace ferncrest::app
