// The shell's own commands that our shell carries out: listening and no longer listening to an
// event, and closing and destroying the calling window. Every other shell command on the access
// list is answered as unknown.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string_view>

#include "app/command_call.h"
#include "shell/event_hub.h"

namespace ferncrest::shell {

// What the shell commands do to windows. Main thread only.
class WindowControl {
  public:
    virtual ~WindowControl() = default;
    // The ordinary close: the page hears the close request first when it listens for it.
    virtual bool request_close(std::string_view label) = 0;
    virtual bool destroy(std::string_view label) = 0;
    // The page of the window started listening for the window's close request.
    virtual void close_listener_added(std::string_view label) = 0;
};

class ShellCommands {
  public:
    ShellCommands(EventHub& hub, WindowControl& windows) : hub_(hub), windows_(windows) {}

    // Carries out `key` for the page in `window` and answers `reply`; false (reply untouched)
    // when the shell does not carry out that command.
    bool handle(std::string_view key, const nlohmann::json& args, std::string_view window,
                app::Reply& reply);

  private:
    EventHub& hub_;
    WindowControl& windows_;
};

}  // namespace ferncrest::shell
