// The command bridge: every call from a page comes through here. The call is checked against the
// access list (the calling window's label, the page's origin, the exact command name) before any
// handler sees it, and is answered exactly once.
#pragma once

#include <functional>
#include <string>

#include "app/command_call.h"
#include "app/config/access_list.h"
#include "shell/shell_commands.h"

namespace ferncrest::shell {

// One message from a page, as the web view delivered it.
struct PageCall {
    std::string window_label;
    std::string page_uri;  // the address of the page that sent it
    std::string message;   // {"cmd": <name>, "args": <object>}
};

// Messages larger than this are refused unread.
inline constexpr size_t kMaxCallBytes = size_t{16} * 1024 * 1024;

class Bridge {
  public:
    // The application's command handler: true when it took the call.
    using Router = std::function<bool(app::CommandCall&)>;

    Bridge(const app::config::AccessControl& access, ShellCommands& shell_commands, Router router)
        : access_(access), shell_commands_(shell_commands), router_(std::move(router)) {}

    // Main thread. A malformed message, a call the access list does not admit, or a name that no
    // handler takes is answered with the shell's plain string; nothing else runs then.
    void receive(const PageCall& call, app::Reply reply);

  private:
    const app::config::AccessControl& access_;
    ShellCommands& shell_commands_;
    Router router_;
};

}  // namespace ferncrest::shell
