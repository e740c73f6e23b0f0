// Installing the staged update on the user's word (`install_update`).
#pragma once

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <string>

#include "base/blocking_executor.h"
#include "core/records/result.h"
#include "core/records/resume.h"
#include "updates/installer.h"
#include "updates/update_release.h"
#include "updates/update_state.h"

namespace ferncrest::updates {

// The command `install_update`, once its `resume` argument has been read. Holds the update
// guard throughout (update_busy when another operation has it); requires the phase "ready" with
// a pending release (else update_failed); reads the package (update_storage); checks the view
// (one of "home", "activity", "settings", "favorites", "workspace", "workspaces", else
// update_failed); stores "resume.json" (update_storage); marks "installing"; then runs
// install_update_job as one blocking job. A failed job removes "resume.json", marks the
// installation failed (phase "ready" with the error) and answers update_failed.
//
// The real installer ends the process when it succeeds, so success is never answered; a test
// installer that returns success makes this return success.
boost::asio::awaitable<core::Status> install_update(Updates& updates, StatusEvents& events,
                                                    base::BlockingExecutor& blocking,
                                                    std::shared_ptr<Installer> installer,
                                                    core::UpdateResume resume);

// The blocking job: verifies the package against the release's signature with the public key,
// and only then hands it to the installer. The failure's detail for standard error.
Expected<void, std::string> install_update_job(const std::string& pubkey,
                                               const UpdateRelease& release,
                                               const std::string& package, Installer& installer);

}  // namespace ferncrest::updates
