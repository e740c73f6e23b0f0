/*
 * Saves the library to a file the user picks, or replaces it from one. Each body reads the
 * language in the command's task and words its dialogs there, then returns a job that shows them
 * and calls the core function on a pool thread, so the task itself does not block while the user
 * decides. Cancelling is a normal answer, "false", and not an error; a choice that does not
 * convert to a local path gives invalid_input instead.
 */
#include "app/commands/backup.h"

#include <optional>
#include <string>

#include "app/app_state.h"
#include "app/application.h"
#include "app/events.h"
#include "app/local_paths.h"
#include "app/runtime.h"
#include "core/catalog/backup.h"
#include "core/records/arguments.h"
#include "core/store/store.h"
#include "platform/dialogs.h"

namespace ferncrest::app::commands {
namespace {

constexpr const char* kBackupFileName = "ferncrest-backup.sqlite3";

platform::FileDialog backup_destination_dialog(core::UiLanguage language) {
    return {language == core::UiLanguage::zh ? "保存本地备份" : "Save local backup",
            {},
            std::string(kBackupFileName)};
}

platform::FileDialog restore_source_dialog(core::UiLanguage language) {
    return {language == core::UiLanguage::zh ? "选择本地备份" : "Choose a local backup", {}, {}};
}

platform::MessageBox restore_confirmation(core::UiLanguage language, std::string window) {
    if (language == core::UiLanguage::zh) {
        return {"恢复本地备份",
                "恢复会替换当前工作区与收藏。恢复前自动备份当前数据；恢复后需重新选择管理位置。"
                "源文件不会被改变。",
                "选择备份", "取消", std::move(window)};
    }
    return {"Restore local backup",
            "Restoring replaces the current workspaces and favorites. Current data is backed up "
            "automatically first. You must reauthorize locations or individual files afterward. "
            "Original files are not changed.",
            "Choose backup", "Cancel", std::move(window)};
}

// No choice gives "false", whereas an unusable path or a failing create_backup gives an AppError.
// "true" is therefore reached only after create_backup has succeeded.
core::Result<JsonText> backup_job(const AppHandle& app, core::Store& store,
                                  const platform::FileDialog& dialog) {
    std::optional<std::string> chosen = app->shell().dialogs().save_file(dialog);
    if (!chosen) {
        return JsonText{"false"};
    }
    std::optional<std::string> path = local_path_from_entry(*chosen);
    if (!path) {
        return core::fail(core::AppError::make("invalid_input", "请选择本地备份位置",
                                               "Select a local backup destination."));
    }
    FC_TRY_VOID(core::create_backup(store, *path));
    return JsonText{"true"};
}

core::Result<JsonText> restore_job(const AppHandle& app, core::Store& store,
                                   const platform::MessageBox& confirmation,
                                   const platform::FileDialog& dialog) {
    platform::Dialogs& dialogs = app->shell().dialogs();
    // Consent comes before the file dialog, so a declined box returns with no file asked for and
    // the store untouched.
    if (!dialogs.confirm(confirmation)) {
        return JsonText{"false"};
    }
    std::optional<std::string> chosen = dialogs.pick_file(dialog);
    if (!chosen) {
        return JsonText{"false"};
    }
    std::optional<std::string> path = local_path_from_entry(*chosen);
    if (!path) {
        return core::fail(core::AppError::make("invalid_input", "请选择本地备份文件",
                                               "Select a local backup file."));
    }
    FC_TRY_VOID(core::restore_backup(store, *path));
    // Reached only when restore_backup succeeded, since a failure has already returned; listeners
    // then hear of the catalogue change before kDataRestored.
    notify_catalog_changed(app, store);
    emit_event(app, kDataRestored);
    return JsonText{"true"};
}

}  // namespace

PreparedJob backup(const CommandContext& context, const CommandCall& call) {
    FC_TRY(core::UiLanguage language,
           shell_argument(records::read_ui_language_arg(call.args.json(), call.name)));
    // The job owns its dialog, because a reference to a local of this body would dangle once the
    // body returns. The copied shared pointer keeps the store alive for as long as the job exists.
    return Job(
        [app = context.app, store = context.state->runtime->store,
         dialog = backup_destination_dialog(language)] { return backup_job(app, *store, dialog); });
}

PreparedJob restore(const CommandContext& context, const CommandCall& call) {
    FC_TRY(core::UiLanguage language,
           shell_argument(records::read_ui_language_arg(call.args.json(), call.name)));
    // The window label goes into the box now, as the job is called without arguments and sees
    // nothing but its captures.
    return Job([app = context.app, store = context.state->runtime->store,
                box = restore_confirmation(language, call.window_label),
                dialog = restore_source_dialog(language)] {
        return restore_job(app, *store, box, dialog);
    });
}

}  // namespace ferncrest::app::commands
