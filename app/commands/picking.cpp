/*
 * Lets the user choose a folder and makes it a managed location. The arguments are read in the
 * command's task, and the job opens the dialog, optionally in a suggested folder, converts the
 * choice to a local path, adds it to the store and queues its first scan from here. The answer is
 * the new location's id as a JSON string, or null when the user cancels. Nothing is stored or
 * signalled until the path has been accepted.
 */
#include "app/commands/picking.h"

#include "app/app_state.h"
#include "app/application.h"
#include "app/background_jobs.h"
#include "app/events.h"
#include "app/local_paths.h"
#include "app/runtime.h"
#include "base/json_write.h"
#include "core/locations/location_jobs.h"
#include "core/records/arguments.h"
#include "core/store/store.h"
#include "platform/dialogs.h"

namespace ferncrest::app::commands {
namespace {

// Documents leaves the switch by break and shares the final return, which also gives a value
// outside the listed ones a defined result. With no default label, compilers can warn when a new
// suggestion is not handled.
platform::KnownFolder known_folder_of(core::SuggestedLocation suggestion) {
    switch (suggestion) {
        case core::SuggestedLocation::desktop:
            return platform::KnownFolder::desktop;
        case core::SuggestedLocation::downloads:
            return platform::KnownFolder::downloads;
        case core::SuggestedLocation::documents:
            break;
    }
    return platform::KnownFolder::documents;
}

// Goes through the JSON writer because the reply must be valid JSON; a bare id would not be a
// string there.
JsonText json_string(std::string_view text) {
    std::string out;
    base::json::Writer(out).text(text);
    return JsonText{std::move(out)};
}

// The folder dialog, opened in the suggested folder when there is one; the chosen folder
// becomes a managed location.
core::Result<JsonText> pick_root_job(const AppHandle& app, const std::shared_ptr<Runtime>& runtime,
                                     platform::FileDialog dialog,
                                     std::optional<core::SuggestedLocation> suggestion) {
    platform::Dialogs& dialogs = app->shell().dialogs();
    // A suggestion whose folder cannot be found ends the job with an error before any dialog
    // opens; it does not fall back to a dialog without a start folder. With no suggestion,
    // start_folder is left as the caller gave it.
    if (suggestion) {
        dialog.start_folder = dialogs.known_folder(known_folder_of(*suggestion));
        if (!dialog.start_folder) {
            return core::fail(core::AppError::make("resource_unavailable",
                                                   "此位置不可访问，请选择其他文件夹",
                                                   "This location is unavailable. Choose another "
                                                   "folder."));
        }
    }
    std::optional<std::string> chosen = dialogs.pick_folder(dialog);
    if (!chosen) {
        return JsonText{"null"};
    }
    std::optional<std::string> path = local_path_from_entry(*chosen);
    if (!path) {
        return core::fail(
            core::AppError::make("invalid_input", "请选择本地目录", "Select a local folder."));
    }
    // The order matters from here: the location must exist before its id can be queued, and the
    // flag is raised before the scan job is queued. A failed add returns with the flag unchanged
    // and no event sent.
    FC_TRY(std::string id, core::add_location(*runtime->store, *path));
    runtime->roots_changed.exchange(true);
    notify_catalog_changed(app, *runtime->store);
    queue_root_job(app, runtime, id);
    return json_string(id);
}

}  // namespace

PreparedJob pick_root(const CommandContext& context, const CommandCall& call) {
    const auto& args = call.args.json();
    auto language = records::read_ui_language_arg(args, call.name);
    if (!language) {
        return unexpected(ShellError{std::move(language).error()});
    }
    // Two levels are kept apart: a failed read refuses the call, while a successful read may still
    // hold an empty optional, meaning that no suggestion was given.
    auto suggestion = records::read_suggestion_arg(args, call.name);
    if (!suggestion) {
        return unexpected(ShellError{std::move(suggestion).error()});
    }
    platform::FileDialog dialog{
        *language == core::UiLanguage::zh ? "选择管理位置" : "Choose a managed location", {}, {}};
    // The captured dialog is const inside this lambda, so pick_root_job takes it by value and sets
    // the start folder on its own copy.
    return Job([app = context.app, runtime = context.state->runtime, chooser = std::move(dialog),
                start = *suggestion] { return pick_root_job(app, runtime, chooser, start); });
}

}  // namespace ferncrest::app::commands
