// The updater's status events to the pages: "update-status" with the status JSON, through the
// application's shell.
#pragma once

#include <string>

#include "app/app_handle.h"
#include "base/expected.h"
#include "updates/update_state.h"

namespace ferncrest::app {

class ShellStatusEvents final : public updates::StatusEvents {
  public:
    explicit ShellStatusEvents(AppHandle app) : app_(std::move(app)) {}
    Expected<void, std::string> emit_status(const updates::UpdateStatus& status) override;

  private:
    AppHandle app_;
};

}  // namespace ferncrest::app
