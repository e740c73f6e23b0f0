// Opening and revealing with GIO and D-Bus; never through a command shell.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/opener.h"

namespace ferncrest::shell {

// The address handed to the system for `target`: an absolute local path becomes a "file"
// address; an http(s) address with a host is kept; anything else (relative paths, other schemes,
// "file" addresses given as text) gives nothing.
std::optional<std::string> open_uri_for(std::string_view target);

class GioOpener : public platform::Opener {
  public:
    bool open(std::string_view target) override;
    // Asks the file manager (org.freedesktop.FileManager1.ShowItems on the session bus) to show
    // the file selected; when that fails, opens the folder that holds it.
    bool reveal(std::string_view path) override;
};

}  // namespace ferncrest::shell
