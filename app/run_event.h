// Run events of the shell's event loop.
#pragma once

#include <optional>
#include <variant>

namespace ferncrest::app {

// The loop is running: the windows exist and set-up has run.
struct Ready {};

// Something asked the application to exit (the last window went, a termination signal, or an
// explicit request with a code). A handler may hold back an exit; the shell then keeps running.
class ExitRequested {
  public:
    explicit ExitRequested(std::optional<int> code) : code_(code) {}
    std::optional<int> code() const { return code_; }
    void prevent_exit() { prevented_ = true; }
    bool prevented() const { return prevented_; }

  private:
    std::optional<int> code_;
    bool prevented_ = false;
};

using RunEvent = std::variant<Ready, ExitRequested>;

}  // namespace ferncrest::app
