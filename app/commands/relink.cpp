/*
 * Walks the user through giving a file resource a new original, and answers whether that happened.
 * pick_relink reads the arguments and returns a job; the job carries its inputs in a RelinkRun and
 * asks, in order, for consent, for a file and, if the choice turns out to have a duplicate, for
 * consent to a merge. The review from the first step feeds the check of the chosen file, and the
 * review from that check is what gets applied. Stopping at a dialog is an ordinary false answer,
 * while failures travel as errors through FC_TRY.
 */
#include "app/commands/relink.h"

#include "app/app_state.h"
#include "app/application.h"
#include "app/command_call.h"
#include "app/events.h"
#include "app/local_paths.h"
#include "app/relink_texts.h"
#include "app/runtime.h"
#include "base/utf8.h"
#include "core/continuity/relink_apply.h"
#include "core/continuity/relink_review.h"
#include "core/locations/ingest.h"
#include "core/records/arguments.h"
#include "core/records/codec.h"
#include "core/store/store.h"
#include "platform/dialogs.h"

namespace ferncrest::app::commands {
namespace {

// Reduces a snapshot to what the dialog texts need; of each workspace pair only the second half is
// kept, in the snapshot's order.
RelinkSummary summary_of(const core::RelinkSnapshot& snapshot) {
    RelinkSummary summary{snapshot.name, snapshot.authorized, {}, snapshot.favorite};
    for (const auto& workspace : snapshot.workspaces) {
        summary.workspaces.push_back(workspace.second);
    }
    return summary;
}

// Passes a missing snapshot through as nullopt, so the optional duplicate can go to the merge text
// without a check at the call.
std::optional<RelinkSummary> summary_of(const std::optional<core::RelinkSnapshot>& snapshot) {
    if (!snapshot) {
        return std::nullopt;
    }
    return summary_of(*snapshot);
}

// Held by value because the job can run after pick_relink has returned and its reference
// parameters are gone; the shared pointer keeps the store alive until then.
struct RelinkRun {
    AppHandle app;
    std::shared_ptr<core::Store> store;
    std::string resource_id;
    core::UiLanguage language;
    std::string window;
};

bool ask(const RelinkRun& run, std::string_view title, std::string message,
         std::string_view confirm) {
    const RelinkDialogTexts& texts = relink_dialog_texts(run.language);
    return run.app->shell().dialogs().confirm(
        platform::MessageBox{std::string(title), std::move(message), std::string(confirm),
                             std::string(texts.cancel_button), run.window});
}

// The file the user chose, screened: the one-element list of the ingest check.
core::Result<core::PickedFile> screen_chosen(core::Store& store, const std::string& entry) {
    // An entry that does not map to a local path stops here as invalid_input, before the ingest
    // check sees it.
    std::optional<std::string> path = local_path_from_entry(entry);
    if (!path) {
        return core::fail(core::AppError::make("invalid_input", "请选择本地原件",
                                               "Select a local original file."));
    }
    std::vector<core::IngestItem> items =
        core::collect_ingest_items(store, {base::replace_invalid_utf8(*path)});
    // One path goes in, so one item is expected back; without this test front() on an empty list
    // would be undefined behaviour.
    if (items.empty()) {
        return core::fail(background_task_failed());
    }
    core::IngestItem& item = items.front();
    // The item's own error is carried inside PickedFile instead of failing here, so
    // check_relink_selection receives it together with the path and identity.
    return core::PickedFile{std::move(item.path), std::move(item.identity), std::move(item.error)};
}

// The dialogs and the relink: true when relinked, false when the user stopped at a dialog.
core::Result<bool> relink_with_dialogs(const RelinkRun& run) {
    const RelinkDialogTexts& texts = relink_dialog_texts(run.language);
    core::Store& store = *run.store;
    // The review comes before the first dialog because its snapshot fills the confirmation text;
    // if it fails, no dialog is shown.
    FC_TRY(core::RelinkReview review, core::begin_relink_review(store, run.resource_id));
    if (!ask(run, texts.confirm_title,
             relink_confirm_text(summary_of(review.snapshot), run.language),
             texts.confirm_button)) {
        return false;
    }
    std::optional<std::string> chosen = run.app->shell().dialogs().pick_file(
        platform::FileDialog{std::string(texts.file_dialog_title), std::nullopt, std::nullopt});
    if (!chosen) {
        return false;
    }
    FC_TRY(core::PickedFile picked, screen_chosen(store, *chosen));
    FC_TRY(core::RelinkReview selection, core::check_relink_selection(store, review, picked));
    // The same flag decides whether the second question is asked and what apply_relink is told, so
    // a merge is applied only after the user agreed to it.
    const bool merge = selection.duplicate.has_value();
    if (merge) {
        std::optional<std::string> path;
        if (selection.selection) {
            path = selection.selection->path;
        }
        std::string message = merge_confirm_text(path, summary_of(selection.snapshot),
                                                 summary_of(selection.duplicate), run.language);
        if (!ask(run, texts.merge_title, std::move(message), texts.merge_button)) {
            return false;
        }
    }
    FC_TRY_VOID(core::apply_relink(store, selection, merge));
    return true;
}

}  // namespace

PreparedJob pick_relink(const CommandContext& context, const CommandCall& call) {
    const auto& args = call.args.json();
    // Argument errors return as ShellError before any job exists; what fails later, inside the
    // job, is a core error.
    auto id = records::read_argument(args, call.name, "id", &records::read_as<std::string>);
    if (!id) {
        return unexpected(ShellError{std::move(id).error()});
    }
    auto language = records::read_ui_language_arg(args, call.name);
    if (!language) {
        return unexpected(ShellError{std::move(language).error()});
    }
    RelinkRun run{context.app, context.state->runtime->store, std::move(*id), *language,
                  call.window_label};
    return Job([flow = std::move(run)]() -> core::Result<JsonText> {
        FC_TRY(bool relinked, relink_with_dialogs(flow));
        // The event follows only a completed relink; a run stopped at a dialog answers false and
        // sends none.
        if (relinked) {
            notify_catalog_changed(flow.app, *flow.store);
        }
        return JsonText{relinked ? "true" : "false"};
    });
}

}  // namespace ferncrest::app::commands
