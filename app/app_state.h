// The application's state: made once at set-up and shared by commands, jobs and threads. What
// may change inside it guards itself; the state itself is never replaced.
#pragma once

#include <memory>

#include "app/pending_drop.h"
#include "base/owned_lock.h"

namespace ferncrest::updates {
class Installer;
class Updates;
}  // namespace ferncrest::updates

namespace ferncrest::app {

struct Runtime;

// What set-up registers: the Runtime and the updater's state, each shared.
struct AppState {
    std::shared_ptr<Runtime> runtime;
    std::shared_ptr<updates::Updates> updates;
    std::shared_ptr<updates::Installer> installer;  // null when none can be made here
    // The pending drop and the drag over the window (app/pending_drop.h).
    std::shared_ptr<DropState> drops = std::make_shared<DropState>();
};

// Where the shell keeps the state: set once at set-up, read by every command. Any thread.
class AppStateSlot {
  public:
    // False (and nothing changes) when the state was set before: it is never replaced.
    bool set(std::shared_ptr<const AppState> state);
    // Null until set-up has set it.
    std::shared_ptr<const AppState> get() const;

  private:
    mutable base::OwnedSharedMutex<std::shared_ptr<const AppState>> state_;
};

}  // namespace ferncrest::app
