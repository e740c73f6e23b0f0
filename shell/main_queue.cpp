/*
 * Collects tasks under a mutex and runs them in batches from an idle source on the context. The
 * queue and its pending source share State, so a source that fires after the queue is gone finds
 * no tasks.
 */
#include "shell/main_queue.h"

#include <utility>

namespace ferncrest::shell {

MainQueue::MainQueue(GMainContext* context)
    : context_(context != nullptr ? g_main_context_ref(context)
                                  : g_main_context_ref(g_main_context_default())),
      state_(std::make_shared<State>()) {}

MainQueue::~MainQueue() {
    {
        std::lock_guard lock(state_->mutex);
        state_->closed = true;
        state_->tasks.clear();
    }
    g_main_context_unref(context_);
}

void MainQueue::post(std::function<void()> task) {
    bool schedule = false;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->closed) {
            return;
        }
        state_->tasks.push_back(std::move(task));
        // True just for the first post since the last drain; later ones join the batch already
        // scheduled.
        schedule = !std::exchange(state_->scheduled, true);
    }
    if (schedule) {
        GSource* source = g_idle_source_new();
        // The default idle priority would let redraws go first.
        g_source_set_priority(source, G_PRIORITY_DEFAULT);
        auto* data = new std::shared_ptr<State>(state_);
        g_source_set_callback(source, &MainQueue::drain, data, [](gpointer raw) {
            delete static_cast<std::shared_ptr<State>*>(raw);
        });
        g_source_attach(source, context_);
        g_source_unref(source);
    }
}

gboolean MainQueue::drain(gpointer data) {
    State& state = **static_cast<std::shared_ptr<State>*>(data);
    std::deque<std::function<void()>> batch;
    {
        // Tasks run outside the mutex, so a task may post; that one goes to a new source.
        std::lock_guard lock(state.mutex);
        batch.swap(state.tasks);
        state.scheduled = false;
    }
    for (auto& task : batch) {
        task();
    }
    return G_SOURCE_REMOVE;
}

}  // namespace ferncrest::shell
