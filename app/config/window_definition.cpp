/*
 * Describes the main window and computes the size it should open with, shrinking the wanted size
 * to the work area when overflow prevention is on.
 */
#include "app/config/window_definition.h"

#include <algorithm>

#include "app/config/configuration.h"

namespace ferncrest::app::config {

WindowDefinition main_window_definition() {
    WindowDefinition window;
    window.label = std::string(kMainWindowLabel);
    window.create = true;
    window.url = "index.html";
    window.drag_drop_enabled = true;
    window.center = true;
    window.width = 1280;
    window.height = 840;
    window.min_width = 900;
    window.min_height = 640;
    window.prevent_overflow = OverflowMargin{48, 48};
    window.title = std::string(kProductName);
    return window;
}

Size fit_initial_size(const WindowDefinition& window, Size work_area) {
    Size size{window.width, window.height};
    if (!window.prevent_overflow) {
        return size;
    }
    OverflowMargin margin{0, 0};
    // The setting is either a margin or a flag: true means a zero margin, false leaves the size
    // alone, as does an absent setting.
    if (const auto* custom = std::get_if<OverflowMargin>(&*window.prevent_overflow)) {
        margin = *custom;
    } else if (!std::get<bool>(*window.prevent_overflow)) {
        return size;
    }
    size.width = std::min(size.width, work_area.width - margin.width);
    size.height = std::min(size.height, work_area.height - margin.height);
    // Minimums are applied last and win. A 1000 by 600 work area with margins of 48 first gives
    // 952 by 552, then the minimum height raises it to 952 by 640.
    size.width = std::max(size.width, window.min_width.value_or(0.0));
    size.height = std::max(size.height, window.min_height.value_or(0.0));
    return size;
}

}  // namespace ferncrest::app::config
