/*
 * Reports and changes whether managed locations track their documents. Both commands return jobs,
 * so the store is read or written when the job runs rather than while the command is handled.
 * Turning tracking on also runs an anchor sweep before the change is announced.
 */
#include "app/commands/tracking.h"

#include <string>

#include "app/app_state.h"
#include "app/background_jobs.h"
#include "app/events.h"
#include "app/runtime.h"
#include "core/continuity/tracking_policy.h"
#include "core/continuity/tracking_status.h"
#include "core/records/arguments.h"
#include "core/records/codec.h"
#include "core/records/tracking.h"

namespace ferncrest::app::commands {

PreparedJob document_tracking(const CommandContext& context, const CommandCall& /*call*/) {
    return Job([store = context.state->runtime->store]() -> core::Result<JsonText> {
        FC_TRY(core::DocumentTrackingStatus status, core::document_tracking_status(*store));
        return JsonText{records::serialize_document_tracking_status(status)};
    });
}

// Both arguments are read before the job is built, so a bad one returns early and leaves the
// policy as it was.
PreparedJob set_document_tracking(const CommandContext& context, const CommandCall& call) {
    const auto& args = call.args.json();
    FC_TRY(std::string root_id, shell_argument(records::read_argument(
                                    args, call.name, "rootId", &records::read_as<std::string>)));
    FC_TRY(bool enabled, shell_argument(records::read_argument(args, call.name, "enabled",
                                                               &records::read_as<bool>)));
    return Job([app = context.app, runtime = context.state->runtime, root_id = std::move(root_id),
                enabled]() -> core::Result<JsonText> {
        // The policy is stored first, so the sweep runs with the new setting in place; if storing
        // fails, neither the sweep nor the event follows.
        FC_TRY_VOID(core::set_tracking_policy(*runtime->store, root_id, enabled));
        if (enabled) {
            run_anchor_sweep(app, *runtime);
        }
        // Sent after the sweep, when tracking is turned off as well, and without comparing the new
        // setting with the old one.
        notify_catalog_changed(app, *runtime->store);
        return JsonText{"null"};
    });
}

}  // namespace ferncrest::app::commands
