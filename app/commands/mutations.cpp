#include "app/commands/mutations.h"

#include "app/app_state.h"
#include "app/events.h"
#include "app/pending_commands.h"
#include "app/runtime.h"
#include "core/catalog/notes.h"
#include "core/records/arguments.h"
#include "core/records/notes.h"

namespace ferncrest::app::commands {

PreparedJob mutate(const CommandContext& context, const CommandCall& call) {
    return not_available_job(context, call);
}

PreparedJob write_note(const CommandContext& context, const CommandCall& call) {
    FC_TRY(core::NoteWrite write,
           shell_argument(records::read_argument(call.args.json(), call.name, "request",
                                                 &records::read_note_write)));
    return Job([app = context.app, store = context.state->runtime->store,
                write = std::move(write)]() -> core::Result<JsonText> {
        FC_TRY(core::ScratchNote note, core::save_note(*store, write));
        emit_event(app, kNotesChanged);
        return JsonText{records::serialize_scratch_note(note)};
    });
}

}  // namespace ferncrest::app::commands
