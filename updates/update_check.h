// One update check (`run_update_check`) and the command `check_update`.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "core/records/result.h"
#include "updates/update_state.h"

namespace ferncrest::updates {

// Makes the cache folder, brings a staged release back when none is pending, asks the update
// service, and moves to "up_to_date" or "available" (a "ready" phase survives when the service
// reports nothing newer, an older release than the staged one, or the staged release again).
// A found release is downloaded when `download` is asked for or the automatic-download
// preference is on. The caller holds the update guard and records a failure with
// mark_update_error.
boost::asio::awaitable<core::Status> run_update_check(Updates& updates, StatusEvents& events,
                                                      bool download);

// The command `check_update`: when another update operation holds the guard, the current status
// at once; otherwise the check (its failure recorded in the status) and then the status. Never
// fails: the answer is always a status.
boost::asio::awaitable<UpdateStatus> check_update(Updates& updates, StatusEvents& events,
                                                  bool download);

}  // namespace ferncrest::updates
