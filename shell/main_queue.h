// The way to the main thread: tasks posted from any thread run on the GLib main context in the
// order they were posted. Replies to the page and events both travel through it, so the page sees
// them in that order too.
#pragma once

#include <glib.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace ferncrest::shell {

class MainQueue {
  public:
    // `context` is the main context (nullptr: the default one); its owner thread is the main
    // thread.
    explicit MainQueue(GMainContext* context = nullptr);
    MainQueue(const MainQueue&) = delete;
    MainQueue& operator=(const MainQueue&) = delete;
    ~MainQueue();

    // Queues `task`; it runs on the main thread after every task posted before it. Never runs it
    // inside this call, even on the main thread.
    void post(std::function<void()> task);

  private:
    struct State {
        std::mutex mutex;
        std::deque<std::function<void()>> tasks;
        bool scheduled = false;
        bool closed = false;
    };
    static gboolean drain(gpointer data);

    GMainContext* context_;
    std::shared_ptr<State> state_;
};

}  // namespace ferncrest::shell
