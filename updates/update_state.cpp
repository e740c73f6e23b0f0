/*
 * Keeps the updater's status and pending release behind one mutex and publishes each change as a
 * numbered snapshot. The mark functions differ only in the fields they touch: each hands a lambda
 * to `transition`, which runs it under the lock, raises the revision and emits a copy after
 * unlocking. Readers receive copies taken under the same lock. Download progress takes the same
 * path, but reports that come too soon are dropped before they reach it.
 */
#include "updates/update_state.h"

#include "updates/update_failures.h"

namespace ferncrest::updates {

// `current_version_` is copied out of `initial` before `state_` moves from it. Members initialise
// in declaration order, so `state_` must stay declared after `current_version_`.
Updates::Updates(std::filesystem::path cache_dir, bool configured, UpdaterSettings settings,
                 UpdateState initial)
    : cache_dir_(std::move(cache_dir)),
      configured_(configured),
      settings_(std::move(settings)),
      current_version_(initial.status.current_version),
      state_(std::move(initial)) {}

UpdateStatus Updates::status() const {
    std::lock_guard lock(mutex_);
    return state_.status;
}

std::optional<UpdateRelease> Updates::pending() const {
    std::lock_guard lock(mutex_);
    return state_.pending;
}

// Calling status() and then pending() could straddle a transition and pair one release's status
// with another's data; this cannot.
UpdateState Updates::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

// `change` must not call status(), pending(), state() or transition() on the same object, because
// the mutex is not recursive. If it throws, fields already set stay changed, but the revision does
// not grow and nothing is emitted.
void Updates::transition(StatusEvents& events, const std::function<void(UpdateState&)>& change) {
    UpdateStatus copy;
    {
        std::lock_guard lock(mutex_);
        change(state_);
        ++state_.status.revision;  // unsigned: 4,294,967,295 wraps to 0
        copy = state_.status;
    }
    // The lock is already released, so a sink may read the status from inside emit_status without
    // deadlock.
    if (auto sent = events.emit_status(copy); !sent) {
        print_update_line(kNotifyLinePrefix, sent.error());
    }
}

UpdateStatus update_status(const Updates& updates) {
    return updates.status();
}

void mark_checking(Updates& updates, StatusEvents& events) {
    updates.transition(events, [](UpdateState& state) {
        state.status.phase = UpdatePhase::checking;
        state.status.error.reset();
    });
}

void mark_up_to_date(Updates& updates, StatusEvents& events) {
    updates.transition(events, [](UpdateState& state) {
        state.status.phase = UpdatePhase::up_to_date;
        state.status.version.reset();
        state.status.notes.reset();
        state.status.error.reset();
        state.pending.reset();
    });
}

void mark_available(Updates& updates, StatusEvents& events, const UpdateRelease& release) {
    updates.transition(events, [&](UpdateState& state) {
        state.status.phase = UpdatePhase::available;
        state.status.version = release.version;
        state.status.notes = release.notes;
        state.status.error.reset();
        // Clears the byte counts of an earlier download, which would otherwise appear beside the
        // new release.
        state.status.downloaded = 0;
        state.status.total.reset();
        state.pending = release;
    });
}

void mark_downloading(Updates& updates, StatusEvents& events) {
    updates.transition(events, [](UpdateState& state) {
        state.status.phase = UpdatePhase::downloading;
        state.status.error.reset();
    });
}

// Version, notes and pending release stay as they are, so the release must already have been
// recorded, as mark_available does.
void mark_ready(Updates& updates, StatusEvents& events, uint64_t package_length) {
    updates.transition(events, [&](UpdateState& state) {
        state.status.phase = UpdatePhase::ready;
        state.status.downloaded = static_cast<double>(package_length);
        state.status.total = static_cast<double>(package_length);
    });
}

void mark_ready_restored(Updates& updates, StatusEvents& events, const UpdateRelease& release,
                         uint64_t package_length) {
    updates.transition(events, [&](UpdateState& state) {
        state.status.phase = UpdatePhase::ready;
        state.status.version = release.version;
        state.status.notes = release.notes;
        state.status.downloaded = static_cast<double>(package_length);
        state.status.total = static_cast<double>(package_length);
        state.pending = release;
    });
}

void mark_installing(Updates& updates, StatusEvents& events) {
    updates.transition(events,
                       [](UpdateState& state) { state.status.phase = UpdatePhase::installing; });
}

void mark_install_failed(Updates& updates, StatusEvents& events, const core::AppError& error) {
    updates.transition(events, [&](UpdateState& state) {
        state.status.phase = UpdatePhase::ready;
        state.status.error = error;
    });
}

void mark_update_error(Updates& updates, StatusEvents& events, const core::AppError& error) {
    const bool configured = updates.configured();
    updates.transition(events, [&](UpdateState& state) {
        // The phase at the moment of failure decides. Once mark_checking or mark_downloading has
        // run, it is no longer ready, so a failure then gives error even if a package was ready
        // before.
        if (state.status.phase != UpdatePhase::ready) {
            state.status.phase = configured ? UpdatePhase::error : UpdatePhase::unconfigured;
        }
        state.status.error = error;
    });
}

void mark_automatic_download(Updates& updates, StatusEvents& events, bool enabled) {
    updates.transition(events,
                       [&](UpdateState& state) { state.status.automatic_download = enabled; });
}

// Back-dating by one second lets the first report through: with start at 10 s, the last report
// counts as 9 s, well past the default 100 ms interval. An interval above one second would lose
// that guarantee.
DownloadProgress::DownloadProgress(Updates& updates, StatusEvents& events, Clock::time_point start)
    : updates_(updates), events_(events), last_report_(start - std::chrono::seconds(1)) {}

void DownloadProgress::report(uint64_t received, std::optional<uint64_t> total,
                              Clock::time_point now) {
    // A `now` at or before the last report counts as no time passed, never as a negative duration.
    const auto elapsed = now > last_report_ ? now - last_report_ : Clock::duration::zero();
    const bool reaches_total = total && received == *total;
    if (elapsed < updates_.settings().timings.progress_interval && !reaches_total) {
        return;
    }
    // Only reports that go out move this mark. With a 100 ms interval, after one sent at 0 ms, one
    // at 40 ms is dropped and one at 100 ms is sent.
    last_report_ = now;
    updates_.transition(events_, [&](UpdateState& state) {
        state.status.downloaded = static_cast<double>(received);
        state.status.total =
            total ? std::optional<double>(static_cast<double>(*total)) : std::nullopt;
    });
}

}  // namespace ferncrest::updates
