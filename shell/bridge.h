// The command bridge: every call from a page comes through here. The call is checked against the
// access list (the calling window's label, the page's origin, the exact command name) before any
// handler sees it, and is answered exactly once.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "app/command_call.h"
#include "app/config/access_list.h"
#include "shell/shell_commands.h"

namespace ferncrest::shell {

// Messages larger than this are refused unread.
inline constexpr size_t kMaxCallBytes = size_t{16} * 1024 * 1024;

// One message from a page, as the web view delivered it: {"cmd": <name>, "args": <object>}.
// The text is read (converted and copied) only once its length passed the check.
struct PageCall {
    std::string window_label;
    std::string page_uri;  // the address of the page that sent it
    // The message's length as the page holds it, in UTF-16 code units: never more than its
    // length in UTF-8 bytes.
    size_t message_units = 0;
    std::function<std::string()> read_message;  // its text in UTF-8
};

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
