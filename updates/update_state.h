// The updater's shared state `Updates` and the transitions that change it.
//
// Every change is one transition: take the state lock, change the fields, add one to `revision`,
// copy the status, release the lock, emit "update-status" with the copy. The lock is held only
// for the field changes and the copy, never across file or network work, a wait or an event, so
// events of two threads may arrive out of order; `revision` orders them.
//
// The update guard, a single permit taken without waiting, serialises checks, downloads and
// installations; the transitions never take it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "base/expected.h"
#include "core/records/result.h"
#include "updates/update_release.h"
#include "updates/update_status.h"
#include "updates/updater_settings.h"

namespace ferncrest::updates {

inline constexpr std::string_view kUpdateStatusEvent = "update-status";

// Where "update-status" goes: the event sink the application gives the updater. Called from any
// thread, never under the state lock.
class StatusEvents {
  public:
    virtual ~StatusEvents() = default;
    // Sends the snapshot to every listener; the failure's text when it could not be sent.
    virtual Expected<void, std::string> emit_status(const UpdateStatus& status) = 0;
};

// The update guard: one permit, taken without waiting and given back when the Permit goes.
class UpdateGuard {
  public:
    class Permit {
      public:
        explicit Permit(std::atomic<bool>& held) : held_(&held) {}
        Permit(Permit&& other) noexcept : held_(std::exchange(other.held_, nullptr)) {}
        Permit& operator=(Permit&&) = delete;
        Permit(const Permit&) = delete;
        Permit& operator=(const Permit&) = delete;
        ~Permit() { release(); }
        void release() {
            if (held_ != nullptr) {
                std::exchange(held_, nullptr)->store(false, std::memory_order_release);
            }
        }

      private:
        std::atomic<bool>* held_;
    };

    // The permit, or nullopt at once when another operation holds it.
    std::optional<Permit> try_acquire() {
        if (held_.exchange(true, std::memory_order_acquire)) {
            return std::nullopt;
        }
        return std::optional<Permit>(std::in_place, held_);
    }

  private:
    std::atomic<bool> held_{false};
};

// The data under the state lock.
struct UpdateState {  // NOLINT(bugprone-exception-escape): nlohmann::json inside the release
    UpdateStatus status;
    // The release found by a check or restored from the cache; the download and the
    // installation work from it.
    std::optional<UpdateRelease> pending;
};

class Updates {
  public:
    Updates(std::filesystem::path cache_dir, bool configured, UpdaterSettings settings,
            UpdateState initial);
    Updates(const Updates&) = delete;
    Updates& operator=(const Updates&) = delete;

    // The update cache folder, "updates" beside the database file; fixed for the process.
    const std::filesystem::path& cache_dir() const { return cache_dir_; }
    // Whether this build has an update service; fixed at start-up.
    bool configured() const { return configured_; }
    const UpdaterSettings& settings() const { return settings_; }
    const std::string& current_version() const { return current_version_; }
    UpdateGuard& guard() { return guard_; }

    // A copy of the published status, taken under the state lock; no event.
    UpdateStatus status() const;
    // A copy of the pending release, taken under the state lock.
    std::optional<UpdateRelease> pending() const;
    // A copy of the status and the pending release together, under one hold of the lock.
    UpdateState state() const;

    // One transition: `change` runs under the state lock, then `revision` grows by one, the
    // status is copied, the lock released and the copy emitted. A failed emission is written to
    // standard error; the change stands.
    void transition(StatusEvents& events, const std::function<void(UpdateState&)>& change);

  private:
    const std::filesystem::path cache_dir_;
    const bool configured_;
    const UpdaterSettings settings_;
    const std::string current_version_;
    UpdateGuard guard_;
    mutable std::mutex mutex_;
    UpdateState state_;
};

// The command `update_status`: a copy of the status; changes nothing.
UpdateStatus update_status(const Updates& updates);

// ---- Transitions -----------------------------------------------------------------------------

// "checking"; clears the error.
void mark_checking(Updates& updates, StatusEvents& events);
// "up_to_date"; no version, notes, pending release or error (downloaded and total stay).
void mark_up_to_date(Updates& updates, StatusEvents& events);
// "available" with the release's version and notes; downloaded 0, no total, no error; the
// release becomes pending.
void mark_available(Updates& updates, StatusEvents& events, const UpdateRelease& release);
// "downloading"; clears the error.
void mark_downloading(Updates& updates, StatusEvents& events);
// "ready"; downloaded = total = the package's length.
void mark_ready(Updates& updates, StatusEvents& events, uint64_t package_length);
// "ready" for a release staged before a restart: its version and notes, downloaded = total =
// the package's length, the release pending. The error stays.
void mark_ready_restored(Updates& updates, StatusEvents& events, const UpdateRelease& release,
                         uint64_t package_length);
// "installing"; nothing else changes.
void mark_installing(Updates& updates, StatusEvents& events);
// Back to "ready" with the installation's error.
void mark_install_failed(Updates& updates, StatusEvents& events, const core::AppError& error);
// Records a failed operation: "ready" stays "ready", any other phase becomes "error" (or
// "unconfigured" in a build without update service).
void mark_update_error(Updates& updates, StatusEvents& events, const core::AppError& error);
// The stored automatic-download preference.
void mark_automatic_download(Updates& updates, StatusEvents& events, bool enabled);

// The download's progress reports: at most one event per progress interval, and always the
// report that reaches a known total. The first report of a download always goes out.
class DownloadProgress {
  public:
    using Clock = std::chrono::steady_clock;

    DownloadProgress(Updates& updates, StatusEvents& events, Clock::time_point start);
    void report(uint64_t received, std::optional<uint64_t> total, Clock::time_point now);
    void report(uint64_t received, std::optional<uint64_t> total) {
        report(received, total, Clock::now());
    }

  private:
    Updates& updates_;
    StatusEvents& events_;
    Clock::time_point last_report_;
};

}  // namespace ferncrest::updates
