// Native dialogs: folder, file and save choosers and a two-button message box. Every call blocks
// its caller until the user closes the dialog; implementations show the dialog on the thread
// that owns the user interface, so callers run them from background jobs.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ferncrest::platform {

// The user's own folders that a dialog may start in.
enum class KnownFolder { desktop, downloads, documents };

struct FileDialog {
    std::string title;
    std::optional<std::string> start_folder;  // a local folder path
    std::optional<std::string> default_name;  // save dialogs only
};

// An information message box with two custom buttons.
struct MessageBox {
    std::string title;
    std::string message;
    std::string ok_label;
    std::string cancel_label;
    std::optional<std::string> parent_window;  // label of the window to stay above, if any
};

class Dialogs {
  public:
    virtual ~Dialogs() = default;
    // Each chooser answers the chosen entries (local file-system paths), or nothing when the
    // user cancelled or closed the dialog.
    virtual std::optional<std::string> pick_folder(const FileDialog& dialog) = 0;
    virtual std::optional<std::string> pick_file(const FileDialog& dialog) = 0;
    virtual std::optional<std::vector<std::string>> pick_files(const FileDialog& dialog) = 0;
    virtual std::optional<std::string> save_file(const FileDialog& dialog) = 0;
    // True only when the OK button was pressed.
    virtual bool confirm(const MessageBox& box) = 0;
    // The current user's folder of that kind; nothing when the system names none.
    virtual std::optional<std::string> known_folder(KnownFolder folder) = 0;
};

}  // namespace ferncrest::platform
