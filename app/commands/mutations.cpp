/*
 * Applies catalogue changes and saves scratch notes. A change is parsed in the command's task,
 * where the location it affects is also worked out; the job then writes to the store, sweeps
 * anchors, notifies listeners and queues a scan if one is due. The write comes first, so a
 * rejected change triggers none of the later steps. Saving a note follows the same pattern with a
 * single event and no scan.
 */
#include "app/commands/mutations.h"

#include <optional>
#include <string>

#include "app/app_state.h"
#include "app/background_jobs.h"
#include "app/events.h"
#include "app/runtime.h"
#include "core/catalog/mutations.h"
#include "core/catalog/notes.h"
#include "core/records/arguments.h"
#include "core/records/mutation.h"
#include "core/records/notes.h"

namespace ferncrest::app::commands {
namespace {

// The location a change leaves to be scanned again: resuming, excluding or including.
std::optional<std::string> location_to_rescan(const core::Mutation& mutation) {
    // Pausing needs no scan, resuming does: value true gives nullopt, value false gives the id.
    // Kinds of mutation not tested here fall through to nullopt.
    if (const auto* paused = std::get_if<core::mutations::SetPaused>(&mutation)) {
        return paused->value ? std::nullopt : std::optional<std::string>(paused->id);
    }
    if (const auto* excluded = std::get_if<core::mutations::Exclude>(&mutation)) {
        return excluded->root_id;
    }
    if (const auto* included = std::get_if<core::mutations::Include>(&mutation)) {
        return included->root_id;
    }
    return std::nullopt;
}

}  // namespace

PreparedJob mutate(const CommandContext& context, const CommandCall& call) {
    FC_TRY(core::MutationRequest request,
           shell_argument(records::read_argument(call.args.json(), call.name, "request",
                                                 &records::read_mutation_request)));
    // Must be read before the request is moved into the job on the next statement; afterwards its
    // mutation would be in a moved-from state.
    std::optional<std::string> rescan = location_to_rescan(request.mutation);
    return Job([app = context.app, runtime = context.state->runtime, request = std::move(request),
                rescan = std::move(rescan)]() -> core::Result<JsonText> {
        FC_TRY(core::MutationResponse response, core::apply_mutation(*runtime->store, request));
        // The sweep runs before the notification, so listeners that reload on the event do so
        // after it was called.
        run_anchor_sweep(app, *runtime);
        notify_catalog_changed(app, *runtime->store);
        // The flag is raised before the job is queued, so the queued work can already see it.
        // Changes without a location to rescan leave the flag alone.
        if (rescan) {
            runtime->roots_changed.exchange(true);
            queue_root_job(app, runtime, *rescan);
        }
        return JsonText{records::serialize_mutation_response(response)};
    });
}

PreparedJob write_note(const CommandContext& context, const CommandCall& call) {
    FC_TRY(core::NoteWrite write,
           shell_argument(records::read_argument(call.args.json(), call.name, "request",
                                                 &records::read_note_write)));
    return Job([app = context.app, store = context.state->runtime->store,
                write = std::move(write)]() -> core::Result<JsonText> {
        FC_TRY(core::ScratchNote note, core::save_note(*store, write));
        // Emitted after save_note has succeeded; a failed save returns its error and listeners
        // hear nothing.
        emit_event(app, kNotesChanged);
        return JsonText{records::serialize_scratch_note(note)};
    });
}

}  // namespace ferncrest::app::commands
