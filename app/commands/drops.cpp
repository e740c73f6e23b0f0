/*
 * Imports local files, either from a pending drop named by a token or from a file dialog. A drop
 * is claimed under the drop-state lock in the command's task, before its job is queued; the job
 * then asks for authorisation if requested, imports, and settles the claim. A guard shared with
 * the job gives the drop back when that never happens, so a failed import can be tried again.
 * Cancelling a drop needs the lock alone and is answered without a job. The picker has no pending
 * state to settle: its job asks, converts the paths and imports.
 */
#include "app/commands/drops.h"

#include <memory>

#include "app/app_state.h"
#include "app/application.h"
#include "app/command_frame.h"
#include "app/events.h"
#include "app/local_paths.h"
#include "app/pending_drop.h"
#include "app/runtime.h"
#include "core/locations/ingest.h"
#include "core/records/arguments.h"
#include "core/records/codec.h"
#include "core/store/store.h"
#include "platform/dialogs.h"

namespace ferncrest::app::commands {
namespace {

using records::read_argument;
using records::read_as;
using records::read_optional_argument;

platform::MessageBox authorize_box(core::UiLanguage language, std::string window) {
    if (language == core::UiLanguage::zh) {
        return {"授权所选文件",
                "仅授权这次选中的文件，不扫描它们所在的目录。加入工作区不会移动或修改原文件。",
                "授权文件", "取消", std::move(window)};
    }
    return {"Authorize selected files",
            "Authorize only these selected files. Their folders will not be scanned. Adding them "
            "to a workspace does not move or modify the originals.",
            "Authorize files", "Cancel", std::move(window)};
}

// A claimed drop that has not been released: when the import ends without a release (it
// failed, or its job never ran to the end), the drop waits again for the next claim.
class HeldClaim {
  public:
    // Constructed only after claim_drop has succeeded, since the destructor gives back whatever
    // token it holds. Copying is deleted because two guards for one token could each abandon it.
    HeldClaim(std::shared_ptr<DropState> drops, std::string token)
        : drops_(std::move(drops)), token_(std::move(token)) {}
    HeldClaim(const HeldClaim&) = delete;
    HeldClaim& operator=(const HeldClaim&) = delete;
    // Covers the early error return of the import, an exception, and a job destroyed without
    // having run. If the lock cannot be had, the claim stays as it is, as a destructor has nobody
    // to report to.
    ~HeldClaim() {
        if (!settled_) {
            if (auto slot = drops_->lock()) {
                abandon_claim(**slot, token_);
            }
        }
    }

    // Keeps what the import left unauthorised; false when the drop state is unusable.
    bool release(const core::ImportResult& result) {
        // Set before the lock is tried: by now the files are imported, so even a failed lock must
        // not lead the destructor to offer the same drop for import again.
        settled_ = true;
        auto slot = drops_->lock();
        if (!slot) {
            return false;
        }
        release_drop(**slot, token_, result);
        return true;
    }

  private:
    std::shared_ptr<DropState> drops_;
    std::string token_;
    bool settled_ = false;
};

// The import of a claimed drop: asks for the authorisation when it was requested (a declined
// box imports without it), imports, and then keeps only the files left unauthorised.
core::Result<JsonText> import_claimed(const AppHandle& app, core::Store& store, HeldClaim& claim,
                                      const std::vector<core::IngestItem>& items,
                                      const DropDestination& workspace,
                                      const std::optional<platform::MessageBox>& box) {
    // Without a box the && stops early: no dialog appears and authorized is false. Declining gives
    // the same false, so neither case cancels the import.
    bool authorized = box && app->shell().dialogs().confirm(*box);
    // An error returns before release is called, leaving the claim unsettled; the guard's
    // destructor then makes the drop pending again.
    FC_TRY(auto imported, core::import_files(store, items, workspace, authorized));
    core::ImportResult result{std::move(imported)};
    // The claim is settled before anyone is notified. When this fails the call gets an error
    // although import_files has already succeeded.
    if (!claim.release(result)) {
        return core::fail(background_task_failed());
    }
    notify_catalog_changed(app, store);
    return JsonText{records::serialize_import_result(result)};
}

}  // namespace

boost::asio::awaitable<void> cancel_drop(CommandContext context, CommandCall call) {
    auto token = read_argument(call.args.json(), call.name, "token", &read_as<std::string>);
    if (!token) {
        call.reply.refuse(std::move(token).error());
        co_return;
    }
    // The slot stays locked to the end of the coroutine. No co_await follows, so the lock is not
    // carried over a suspension.
    auto slot = context.state->drops->lock();
    if (!slot) {
        call.reply.error(background_task_failed());
        co_return;
    }
    bool cancelled = cancel_pending_drop(**slot, *token);
    call.reply.result(JsonText{cancelled ? "true" : "false"});
}

PreparedJob import_drop(const CommandContext& context, const CommandCall& call) {
    const auto& args = call.args.json();
    FC_TRY(std::string token,
           shell_argument(read_argument(args, call.name, "token", &read_as<std::string>)));
    FC_TRY(DropDestination workspace, shell_argument(read_optional_argument(
                                          args, call.name, "workspaceId", &read_as<std::string>)));
    FC_TRY(bool authorize,
           shell_argument(read_argument(args, call.name, "authorize", &read_as<bool>)));
    FC_TRY(core::UiLanguage language,
           shell_argument(records::read_ui_language_arg(args, call.name)));

    // A reference is enough inside this body; the capture in the job below copies the shared
    // pointer itself, which keeps the store alive on the pool.
    const std::shared_ptr<core::Store>& store = context.state->runtime->store;
    // Wrapped in a lambda called on the spot so that the lock ends with the claim. Held longer, it
    // would still be locked while the box and the job are being built.
    core::Result<std::vector<core::IngestItem>> items = [&]() {
        auto slot = context.state->drops->lock();
        if (!slot) {
            return core::Result<std::vector<core::IngestItem>>(
                core::fail(background_task_failed()));
        }
        MonotonicTime now = store->platform().clock.monotonic_now();
        return claim_drop(**slot, token, workspace, now);
    }();
    // A failed claim is an AppError, but the failure side of PreparedJob holds a ShellError. The
    // error therefore travels in a job that does nothing except return it, and no guard is made
    // because nothing was claimed.
    if (!items) {
        return failing_job(std::move(items).error());
    }
    // An empty box is how the job learns that authorisation was not requested.
    std::optional<platform::MessageBox> box;
    if (authorize) {
        box = authorize_box(language, call.window_label);
    }
    // Held through a shared_ptr because std::function needs a copyable callable and the guard is
    // not. The drop is given back when the last copy of the job goes without a release.
    auto claim = std::make_shared<HeldClaim>(context.state->drops, token);
    return Job([app = context.app, store, claim, claimed = std::move(*items),
                destination = std::move(workspace), question = std::move(box)] {
        return import_claimed(app, *store, *claim, claimed, destination, question);
    });
}

PreparedJob pick_files(const CommandContext& context, const CommandCall& call) {
    const auto& args = call.args.json();
    FC_TRY(DropDestination workspace, shell_argument(read_optional_argument(
                                          args, call.name, "workspaceId", &read_as<std::string>)));
    FC_TRY(core::UiLanguage language,
           shell_argument(records::read_ui_language_arg(args, call.name)));
    platform::FileDialog dialog{
        language == core::UiLanguage::zh ? "选择本地文件" : "Choose local files", {}, {}};
    return Job([app = context.app, store = context.state->runtime->store,
                chooser = std::move(dialog),
                destination = std::move(workspace)]() -> core::Result<JsonText> {
        // No choice is a successful answer and leaves the store untouched. A chosen list must pass
        // picked_local_paths first, whose error ends the job before anything is collected.
        std::optional<std::vector<std::string>> chosen = app->shell().dialogs().pick_files(chooser);
        if (!chosen) {
            return JsonText{records::serialize_picked_files(std::nullopt)};
        }
        FC_TRY(auto paths, picked_local_paths(*chosen));
        std::vector<core::IngestItem> items = core::collect_ingest_items(*store, paths);
        // The last argument is true without a further question: here the files were chosen in the
        // dialog itself, whereas a drop takes this value from its box.
        FC_TRY(auto imported, core::import_files(*store, items, destination, true));
        notify_catalog_changed(app, *store);
        return JsonText{records::serialize_picked_files(core::ImportResult{std::move(imported)})};
    });
}

}  // namespace ferncrest::app::commands
