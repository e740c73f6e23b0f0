// Opening with the system's default handler and showing a file in the file manager. Both report
// only success or refusal; the system's own error text is not passed on.
#pragma once

#include <string_view>

namespace ferncrest::platform {

class Opener {
  public:
    virtual ~Opener() = default;
    // `target` is an absolute local path or an http(s) address; anything else is refused.
    virtual bool open(std::string_view target) = 0;
    // Shows the folder that holds the file at the absolute `path`, with the file selected where
    // the file manager can do that.
    virtual bool reveal(std::string_view path) = 0;
};

}  // namespace ferncrest::platform
