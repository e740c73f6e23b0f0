// The application handle: how the application reaches the shell it runs in (events to the page,
// windows, the application state, the task runtime, the blocking pool, dialogs and the opener).
// Cheap to copy; every copy reaches the same shell.
#pragma once

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/expected.h"

namespace ferncrest::platform {
class Dialogs;
class Opener;
}  // namespace ferncrest::platform

namespace ferncrest::app {

namespace config {
struct AppContext;
}
class AppStateSlot;
class AsyncRuntime;
class BlockingPool;

class ShellPort {
  public:
    virtual ~ShellPort() = default;

    // Sends the event to every listener of the application's pages, from any thread; events
    // reach the page in the order they were emitted. Fails for a name with characters other
    // than letters, digits, '-', '/', ':' and '_', or longer than 128 bytes.
    // `payload` is one serialized JSON value ("null" when the event carries no data), written by
    // the record writer.
    virtual Expected<bool, std::string> emit(std::string_view event, std::string payload) = 0;

    // Windows, by label. Main thread only.
    virtual bool has_window(std::string_view label) = 0;
    // The ordinary close: the page is asked first and may hold the close back. False when the
    // request could not be delivered.
    virtual bool request_close(std::string_view label) = 0;
    // Asks the application to exit; the run-event handler sees the request first and may hold it
    // back. Main thread only.
    virtual void request_exit(std::optional<int> code) = 0;

    virtual const config::AppContext& context() const = 0;
    // The application's state, made once at set-up.
    virtual AppStateSlot& state() = 0;
    // The async runtime: one task per command call and the application's other asynchronous
    // work.
    virtual AsyncRuntime& tasks() = 0;
    virtual BlockingPool& blocking_pool() = 0;
    virtual platform::Dialogs& dialogs() = 0;
    virtual platform::Opener& opener() = 0;
};

class AppHandle {
  public:
    explicit AppHandle(std::shared_ptr<ShellPort> shell) : shell_(std::move(shell)) {}
    ShellPort* operator->() const { return shell_.get(); }
    ShellPort& operator*() const { return *shell_; }

  private:
    std::shared_ptr<ShellPort> shell_;
};

}  // namespace ferncrest::app
