// The application's menu: its items and their keyboard accelerators. The window shows no menu
// bar; an item is chosen by its accelerator, wherever the focus is in the window, and reaches the
// application as a menu event carrying the item's id.
#pragma once

#include <gtk/gtk.h>

#include <array>
#include <functional>
#include <string_view>

#include "app/config/window_definition.h"

namespace ferncrest::shell {

struct MenuItem {
    std::string_view id;
    std::string_view accelerator;  // in gtk_accelerator_parse's notation
};

inline constexpr std::array kAppMenu{
    MenuItem{app::config::kQuitMenuItem, "<Control>q"},
};

// The accelerators of kAppMenu, for one window. Each calls `on_item` with its item's id.
class MenuAccelerators {
  public:
    using OnItem = std::function<void(std::string_view id)>;
    explicit MenuAccelerators(const OnItem& on_item);
    MenuAccelerators(const MenuAccelerators&) = delete;
    MenuAccelerators& operator=(const MenuAccelerators&) = delete;
    ~MenuAccelerators();

    // Makes the accelerators work in `window` (once).
    void attach(GtkWindow* window);

  private:
    GtkAccelGroup* group_;
};

}  // namespace ferncrest::shell
