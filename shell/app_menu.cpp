/*
 * Binds the accelerator of each kAppMenu item to the caller's callback through one GTK accelerator
 * group; the bindings work in a window only after attach.
 */
#include "shell/app_menu.h"

#include <string>

namespace ferncrest::shell {
namespace {

struct Chosen {
    MenuAccelerators::OnItem on_item;
    std::string_view id;
};

gboolean on_accelerator(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer data) {
    const auto* chosen = static_cast<const Chosen*>(data);
    chosen->on_item(chosen->id);
    // TRUE marks the key press as handled.
    return TRUE;
}

void free_chosen(gpointer data, GClosure*) {
    delete static_cast<Chosen*>(data);
}

}  // namespace

MenuAccelerators::MenuAccelerators(const OnItem& on_item) : group_(gtk_accel_group_new()) {
    for (const MenuItem& item : kAppMenu) {
        guint key = 0;
        GdkModifierType modifiers{};
        gtk_accelerator_parse(std::string(item.accelerator).c_str(), &key, &modifiers);
        GClosure* closure =
            g_cclosure_new(G_CALLBACK(&on_accelerator), new Chosen{on_item, item.id}, &free_chosen);
        gtk_accel_group_connect(group_, key, modifiers, GTK_ACCEL_VISIBLE, closure);
    }
}

MenuAccelerators::~MenuAccelerators() {
    gtk_accel_group_disconnect(group_, nullptr);
    g_object_unref(group_);
}

void MenuAccelerators::attach(GtkWindow* window) {
    gtk_window_add_accel_group(window, group_);
}

}  // namespace ferncrest::shell
