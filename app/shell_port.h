// What the application needs of the engine that shows it and that only the engine can do: events
// to the pages, the windows, the exit request, native dialogs, the system's opener and the way
// to the main thread. Everything else of the application (its context, its state, the task
// runtime and the blocking pool) is its own (app/application.h).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/expected.h"

namespace ferncrest::platform {
class Dialogs;
class Opener;
}  // namespace ferncrest::platform

namespace ferncrest::app {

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

    virtual platform::Dialogs& dialogs() = 0;
    virtual platform::Opener& opener() = 0;

    // Runs `task` on the main thread after every task posted before it; never inside this call.
    // Any thread.
    virtual void post(std::function<void()> task) = 0;
};

}  // namespace ferncrest::app
