/*
 * Answers the read-only queries of the library. Each body turns its arguments, if it has any, into
 * a typed request in the command's task, then passes a load function and a matching serializer to
 * one shared helper that pairs them in a job. Malformed arguments thus end the call before a job
 * exists, while a failing read is reported by the job itself.
 */
#include "app/commands/catalogue.h"

#include "app/app_state.h"
#include "app/runtime.h"
#include "core/catalog/listings.h"
#include "core/catalog/notes.h"
#include "core/catalog/timeline.h"
#include "core/records/arguments.h"
#include "core/records/notes.h"
#include "core/records/timeline.h"

namespace ferncrest::app::commands {
namespace {

// A job that calls one read of the library and writes its record.
template <class Read, class Write>
Job read_job(const CommandContext& context, Read read, Write write) {
    // Both callables are moved into the job, which runs after this function has returned. The
    // lambda is not mutable and is stored in a std::function, so they must be callable when const
    // and also copyable.
    return [store = context.state->runtime->store, read = std::move(read),
            write = std::move(write)]() -> core::Result<JsonText> {
        // A failed read returns its error here, so the writer is given a loaded value and needs no
        // error case.
        FC_TRY(auto value, read(*store));
        return JsonText{write(value)};
    };
}

}  // namespace

PreparedJob notes(const CommandContext& context, const CommandCall& /*call*/) {
    return read_job(
        context, [](core::Store& store) { return core::load_notes(store); },
        [](const core::NoteList& list) { return records::serialize_note_list(list); });
}

PreparedJob overview(const CommandContext& context, const CommandCall& /*call*/) {
    return read_job(
        context, [](core::Store& store) { return core::load_overview(store); },
        [](const core::CatalogOverview& overview) {
            return records::serialize_catalog_overview(overview);
        });
}

PreparedJob resources(const CommandContext& context, const CommandCall& call) {
    FC_TRY(core::ResourceQuery query,
           shell_argument(records::read_argument(call.args.json(), call.name, "query",
                                                 &records::read_resource_query)));
    // The parsed query is a local of this body, so the read takes it over by move; a reference
    // would dangle by the time the pool runs it.
    return read_job(
        context,
        [query = std::move(query)](core::Store& store) {
            return core::list_resources(store, query);
        },
        [](const core::ResourcePage& page) { return records::serialize_resource_page(page); });
}

PreparedJob timeline(const CommandContext& context, const CommandCall& call) {
    FC_TRY(core::TimelineRequest request,
           shell_argument(records::read_argument(call.args.json(), call.name, "request",
                                                 &records::read_timeline_request)));
    return read_job(
        context,
        [request = std::move(request)](core::Store& store) {
            return core::timeline_page(store, request);
        },
        [](const core::TimelinePage& page) { return records::serialize_timeline_page(page); });
}

}  // namespace ferncrest::app::commands
