/*
 * Turns the window's drag and drop events into page events, and a drop into a screened pending
 * drop. The slot behind `drops` is shared between the window handler and the pool job: drag events
 * keep the file count in it, a drop registers its paths and token there, and the job later stores
 * the screened items under the same token. The lock is held only around slot access and is
 * released before page events go out.
 */
#include "app/drop_protocol.h"

#include <memory>
#include <type_traits>
#include <variant>

#include "app/app_state.h"
#include "app/application.h"
#include "app/blocking_pool.h"
#include "app/command_call.h"
#include "app/events.h"
#include "app/pending_drop.h"
#include "app/runtime.h"
#include "base/json_write.h"
#include "core/store/store.h"

namespace ferncrest::app {
namespace {

std::string dragging_payload(PhysicalPosition position, uint64_t count) {
    std::string out;
    base::json::Writer w(out);
    w.begin_object();
    w.key("x");
    w.real(position.x);
    w.key("y");
    w.real(position.y);
    w.key("count");
    w.count(count);
    w.end_object();
    return out;
}

std::string drop_payload(std::string_view token, uint64_t count, PhysicalPosition position) {
    std::string out;
    base::json::Writer w(out);
    w.begin_object();
    w.key("token");
    w.text(token);
    w.key("count");
    w.count(count);
    w.key("x");
    w.real(position.x);
    w.key("y");
    w.real(position.y);
    w.end_object();
    return out;
}

void drag_entered(const AppHandle& app, const AppState& state, const DragEnter& enter) {
    if (auto slot = state.drops->lock()) {
        (*slot)->drag_count = enter.paths.size();
    }
    emit_event(app, "files-dragging", dragging_payload(enter.position, enter.paths.size()));
}

void dragged_over(const AppHandle& app, const AppState& state, const DragOver& over) {
    // Stays 0 when the lock fails, and the event goes out regardless. Otherwise the count is the
    // one the enter event left in the slot.
    uint64_t count = 0;
    if (auto slot = state.drops->lock()) {
        count = (*slot)->drag_count;
    }
    emit_event(app, "files-dragging", dragging_payload(over.position, count));
}

void drag_left(const AppHandle& app, const AppState& state) {
    if (auto slot = state.drops->lock()) {
        (*slot)->drag_count = 0;
    }
    emit_event(app, "files-drag-left");
}

void dropped(const AppHandle& app, const std::shared_ptr<const AppState>& state,
             const DragDrop& drop) {
    // Sent before anything can fail, so the page also sees the drag end when the drop is refused.
    emit_event(app, "files-drag-left");
    std::string token = state->runtime->store->platform().ids.new_uuid();
    // A lambda, so that the lock is released on return, before the events are emitted and the job
    // is submitted.
    core::Result<std::vector<std::string>> paths = [&]() -> core::Result<std::vector<std::string>> {
        auto slot = state->drops->lock();
        if (!slot) {
            return core::fail(background_task_failed());
        }
        MonotonicTime now = state->runtime->store->platform().clock.monotonic_now();
        return begin_drop(**slot, drop.paths, token, now);
    }();
    if (!paths) {
        report_failure(app, paths.error());
        return;
    }
    // Counts the paths begin_drop gave back, which the job also receives, not the raw drop.
    // Emitting before submitting gives the page the token before files-dropped can carry it, and
    // the payload must be built before `paths` is moved from.
    emit_event(app, "files-drop-started", drop_payload(token, paths->size(), drop.position));
    // The job owns copies of the handle and the shared state, so both stay alive after this
    // handler returns.
    app->blocking_pool().submit(
        [app, state, distinct = std::move(*paths), token, position = drop.position] {
            check_drop_job(app, *state, distinct, token, position);
        });
}

}  // namespace

void handle_window_event(const AppHandle& app, std::string_view /*window_label*/,
                         const WindowEvent& event) {
    std::shared_ptr<const AppState> state = app->state().get();
    if (!state) {
        return;  // before set-up nothing can take a drop
    }
    std::visit(
        [&](const auto& happened) {
            using Kind = std::decay_t<decltype(happened)>;
            if constexpr (std::is_same_v<Kind, DragEnter>) {
                drag_entered(app, *state, happened);
            } else if constexpr (std::is_same_v<Kind, DragOver>) {
                dragged_over(app, *state, happened);
            } else if constexpr (std::is_same_v<Kind, DragDrop>) {
                dropped(app, state, happened);
            } else {
                drag_left(app, *state);
            }
        },
        event);
}

void check_drop_job(const AppHandle& app, const AppState& state,
                    const std::vector<std::string>& paths, const std::string& token,
                    PhysicalPosition position) {
    // The file checks come before locking, so drag events on the main thread don't wait for them.
    std::vector<core::IngestItem> items = core::collect_ingest_items(*state.runtime->store, paths);
    bool stored = false;
    {
        auto slot = state.drops->lock();
        if (!slot) {
            report_failure(app, background_task_failed());
            return;
        }
        // False when the token no longer belongs to a drop waiting for screening; nothing is
        // announced then.
        stored = store_screened_items(**slot, token, std::move(items));
    }
    if (stored) {
        emit_event(app, "files-dropped", drop_payload(token, paths.size(), position));
    }
}

}  // namespace ferncrest::app
