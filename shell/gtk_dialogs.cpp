/*
 * Shows GTK's file choosers and message boxes and finds the user's standard folders. The public
 * methods wrap their GTK or GLib work in a lambda and pass it to on_main_thread, which runs it
 * directly or posts it to the queue and waits for the value. The four file methods share
 * run_chooser, whose empty list stands for a dialog that was not accepted; that becomes no value
 * for the caller. A call that shows a dialog blocks until the user has answered.
 */
#include "shell/gtk_dialogs.h"

#include <future>

namespace ferncrest::shell {
namespace {

std::vector<std::string> run_chooser(const platform::FileDialog& dialog,
                                     GtkFileChooserAction action, bool several) {
    // The underscore marks the letter that serves as the button's keyboard mnemonic.
    const char* accept = action == GTK_FILE_CHOOSER_ACTION_SAVE ? "_Save" : "_Open";
    GtkFileChooserNative* chooser =
        gtk_file_chooser_native_new(dialog.title.c_str(), nullptr, action, accept, "_Cancel");
    GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
    // Limits the choice to local files, which have a path that gtk_file_chooser_get_filenames can
    // return.
    gtk_file_chooser_set_local_only(files, TRUE);
    gtk_file_chooser_set_select_multiple(files, several);
    if (dialog.start_folder) {
        gtk_file_chooser_set_current_folder(files, dialog.start_folder->c_str());
    }
    if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
        gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);
        if (dialog.default_name) {
            gtk_file_chooser_set_current_name(files, dialog.default_name->c_str());
        }
    }
    std::vector<std::string> chosen;
    // Runs a nested main loop, so other main-thread events are still handled while the dialog is
    // open.
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
        GSList* names = gtk_file_chooser_get_filenames(files);
        for (GSList* name = names; name != nullptr; name = name->next) {
            chosen.emplace_back(static_cast<const char*>(name->data));
        }
        // The list and its strings both belong to the caller; the strings were copied above.
        g_slist_free_full(names, g_free);
    }
    g_object_unref(chooser);
    return chosen;
}

std::optional<std::string> first(std::vector<std::string> chosen) {
    if (chosen.empty()) {
        return std::nullopt;
    }
    return std::move(chosen.front());
}

}  // namespace

template <class Show>
auto GtkDialogs::on_main_thread(Show show) -> decltype(show()) {
    // On the main thread, posting and then waiting would block the very thread that has to run the
    // task, so show is called directly.
    if (g_main_context_is_owner(g_main_context_default())) {
        return show();
    }
    using Value = decltype(show());
    // A promise can be moved but not copied. The shared pointer lets the lambda be copied and
    // keeps the promise alive until the value is set.
    auto done = std::make_shared<std::promise<Value>>();
    auto answer = done->get_future();
    queue_.post([done, show]() mutable { done->set_value(show()); });
    return answer.get();
}

std::optional<std::string> GtkDialogs::pick_folder(const platform::FileDialog& dialog) {
    return on_main_thread([dialog] {
        return first(run_chooser(dialog, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, false));
    });
}

std::optional<std::string> GtkDialogs::pick_file(const platform::FileDialog& dialog) {
    return on_main_thread(
        [dialog] { return first(run_chooser(dialog, GTK_FILE_CHOOSER_ACTION_OPEN, false)); });
}

std::optional<std::vector<std::string>> GtkDialogs::pick_files(const platform::FileDialog& dialog) {
    return on_main_thread([dialog]() -> std::optional<std::vector<std::string>> {
        auto chosen = run_chooser(dialog, GTK_FILE_CHOOSER_ACTION_OPEN, true);
        if (chosen.empty()) {
            return std::nullopt;
        }
        return chosen;
    });
}

std::optional<std::string> GtkDialogs::save_file(const platform::FileDialog& dialog) {
    return on_main_thread(
        [dialog] { return first(run_chooser(dialog, GTK_FILE_CHOOSER_ACTION_SAVE, false)); });
}

bool GtkDialogs::confirm(const platform::MessageBox& box) {
    return on_main_thread([this, box] {
        GtkWindow* parent = box.parent_window ? find_window_(*box.parent_window) : nullptr;
        // The message goes in through "%s", so a text such as "50% done" is not read as a format
        // string. Without a parent_window in the box, parent is null and the dialog stands alone.
        GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO,
                                                   GTK_BUTTONS_NONE, "%s", box.message.c_str());
        gtk_window_set_title(GTK_WINDOW(dialog), box.title.c_str());
        gtk_dialog_add_button(GTK_DIALOG(dialog), box.cancel_label.c_str(), GTK_RESPONSE_CANCEL);
        gtk_dialog_add_button(GTK_DIALOG(dialog), box.ok_label.c_str(), GTK_RESPONSE_OK);
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
        // Closing the dialog without a button gives another response, which counts as not
        // confirmed.
        bool pressed_ok = gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_OK;
        gtk_widget_destroy(dialog);
        return pressed_ok;
    });
}

std::optional<std::string> GtkDialogs::known_folder(platform::KnownFolder folder) {
    // This value also applies if folder matches none of the cases below.
    GUserDirectory directory = G_USER_DIRECTORY_DOCUMENTS;
    switch (folder) {
        case platform::KnownFolder::desktop:
            directory = G_USER_DIRECTORY_DESKTOP;
            break;
        case platform::KnownFolder::downloads:
            directory = G_USER_DIRECTORY_DOWNLOAD;
            break;
        case platform::KnownFolder::documents:
            directory = G_USER_DIRECTORY_DOCUMENTS;
            break;
    }
    return on_main_thread([directory]() -> std::optional<std::string> {
        // GLib owns this string, so it is not freed here and a copy is returned.
        const gchar* path = g_get_user_special_dir(directory);
        if (path == nullptr || !g_file_test(path, G_FILE_TEST_IS_DIR)) {
            return std::nullopt;  // a folder that does not exist is no place to start in
        }
        return std::string(path);
    });
}

}  // namespace ferncrest::shell
