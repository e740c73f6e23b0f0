/*
 * Finds a command by name in a constant sorted table and starts its body. An unknown name returns
 * false with the call untouched; a missing application state is answered with a refusal; otherwise
 * the body receives a context and the call. Dispatch follows the type of the body, whereas
 * where_runs reports the table's separate runs column, so the two have to agree in each entry.
 */
#include "app/router.h"

#include <algorithm>
#include <array>

#include "app/app_state.h"
#include "app/application.h"
#include "app/async_runtime.h"
#include "app/command_frame.h"
#include "app/command_hooks.h"
#include "app/commands/backup.h"
#include "app/commands/catalogue.h"
#include "app/commands/command.h"
#include "app/commands/drops.h"
#include "app/commands/locations.h"
#include "app/commands/mutations.h"
#include "app/commands/picking.h"
#include "app/commands/relink.h"
#include "app/commands/search.h"
#include "app/commands/titles.h"
#include "app/commands/tracking.h"
#include "app/commands/updates.h"
#include "app/shell_texts.h"

namespace ferncrest::app {
namespace {

using enum Runs;
namespace c = commands;

// The command table: every command the page may call, by its exact name in byte-wise order,
// where it runs and its body. The permission manifest and the access list are made from its
// names.
constexpr Command kCommands[] = {
    {"backup", blocking_job, c::backup},
    {"begin_search_session", main_thread, c::begin_search_session},
    {"cancel_drop", task, c::cancel_drop},
    {"cancel_search", main_thread, c::cancel_search},
    {"check_update", task, c::check_update},
    {"document_tracking", blocking_job, c::document_tracking},
    {"fetch_web_metadata", task, c::fetch_web_metadata},
    {"import_drop", blocking_job, c::import_drop},
    {"install_update", task, c::install_update},
    {"mutate", blocking_job, c::mutate},
    {"notes", blocking_job, c::notes},
    {"open_resource", blocking_job, c::open_resource},
    {"overview", blocking_job, c::overview},
    {"pick_files", blocking_job, c::pick_files},
    {"pick_relink", blocking_job, c::pick_relink},
    {"pick_root", blocking_job, c::pick_root},
    {"rescan", task, c::rescan},
    {"resources", blocking_job, c::resources},
    {"restore", blocking_job, c::restore},
    {"reveal_resource", blocking_job, c::reveal_resource},
    {"search", blocking_job, c::search},
    {"search_page", blocking_job, c::search_page},
    {"set_document_tracking", blocking_job, c::set_document_tracking},
    {"set_update_automatic", main_thread, c::set_update_automatic},
    {"take_update_resume", main_thread, c::take_update_resume},
    {"timeline", blocking_job, c::timeline},
    {"update_status", main_thread, c::update_status},
    {"write_note", blocking_job, c::write_note},
};

// Looks for a neighbouring pair that is out of order or equal, so a duplicate name fails the check
// as well. A prefix sorts first: "search" comes before "search_page".
constexpr bool names_strictly_ascending() {
    return std::adjacent_find(std::begin(kCommands), std::end(kCommands),
                              [](const Command& a, const Command& b) {
                                  return a.name >= b.name;
                              }) == std::end(kCommands);
}
static_assert(names_strictly_ascending(), "the table is kept in byte-wise order of the names");

// Built at compile time with static storage, so the span from command_names stays valid for the
// whole run.
constexpr auto kNames = [] {
    std::array<std::string_view, std::size(kCommands)> names{};
    std::transform(std::begin(kCommands), std::end(kCommands), names.begin(),
                   [](const Command& command) { return command.name; });
    return names;
}();

const Command* find_command(std::string_view name) {
    // The binary search relies on the order asserted above. It yields the first name not less than
    // the wanted one, which may be the end or a different command: "searc" lands on "search", and
    // the comparison of the whole name rejects it.
    const auto* found = std::lower_bound(
        std::begin(kCommands), std::end(kCommands), name,
        [](const Command& command, std::string_view wanted) { return command.name < wanted; });
    if (found == std::end(kCommands) || found->name != name) {
        return nullptr;
    }
    return found;
}

// Joins the lambdas into one object with all their call operators, so std::visit picks the one
// that takes the body's type.
template <class... Visitors>
struct Overloaded : Visitors... {
    using Visitors::operator()...;
};
template <class... Visitors>
Overloaded(Visitors...) -> Overloaded<Visitors...>;

}  // namespace

std::span<const std::string_view> command_names() {
    return kNames;
}

std::optional<Runs> where_runs(std::string_view name) {
    const Command* command = find_command(name);
    return command != nullptr ? std::optional<Runs>(command->runs) : std::nullopt;
}

bool invoke_router(const AppHandle& app, CommandCall& call) {
    return invoke_router(app, call, nullptr);
}

bool invoke_router(const AppHandle& app, CommandCall& call,
                   const std::shared_ptr<const CommandHooks>& hooks) {
    const Command* command = find_command(call.name);
    // Leaves before the hook and the reply are touched, so the caller can still answer the call
    // itself.
    if (command == nullptr) {
        return false;
    }
    // Reported before the state is checked, so the hook also hears of calls that are then refused.
    if (hooks && hooks->routed) {
        hooks->routed(call.name);
    }
    // The context takes over this shared pointer, which keeps the state alive for as long as a
    // task holds the context.
    std::shared_ptr<const AppState> state = app->state().get();
    if (!state) {
        call.reply.refuse(unmanaged_state_text(call.name, "AppState"));
        return true;
    }
    CommandContext context{app, std::move(state), hooks};
    // Just one branch runs, so the context and the call are moved at most once. A main-thread body
    // gets references and runs before this function returns; the context is a local and ends with
    // it. The other two bodies outlive this function, so they must own both, and the caller's call
    // is moved from afterwards. The command itself points into the static table and is unaffected.
    std::visit(
        Overloaded{
            [&](MainThreadBody body) { body(context, call); },
            [&](JobBody body) {
                app->tasks().spawn(run_job_command(body, std::move(context), std::move(call)));
            },
            [&](TaskBody body) { app->tasks().spawn(body(std::move(context), std::move(call))); },
        },
        command->body);
    return true;
}

}  // namespace ferncrest::app
