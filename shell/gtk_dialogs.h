// Native dialogs with GTK: file choosers and a two-button message box, always shown on the main
// thread. A call from another thread posts the dialog there and waits for its answer.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string_view>

#include "platform/dialogs.h"
#include "shell/main_queue.h"

namespace ferncrest::shell {

class GtkDialogs : public platform::Dialogs {
  public:
    // `find_window` gives the GTK window of a label (nullptr when there is none); main thread.
    GtkDialogs(MainQueue& queue, std::function<GtkWindow*(std::string_view)> find_window)
        : queue_(queue), find_window_(std::move(find_window)) {}

    std::optional<std::string> pick_folder(const platform::FileDialog& dialog) override;
    std::optional<std::string> pick_file(const platform::FileDialog& dialog) override;
    std::optional<std::vector<std::string>> pick_files(const platform::FileDialog& dialog) override;
    std::optional<std::string> save_file(const platform::FileDialog& dialog) override;
    bool confirm(const platform::MessageBox& box) override;
    std::optional<std::string> known_folder(platform::KnownFolder folder) override;

  private:
    template <class Show>
    auto on_main_thread(Show show) -> decltype(show());

    MainQueue& queue_;
    std::function<GtkWindow*(std::string_view)> find_window_;
};

}  // namespace ferncrest::shell
