// Native file drags over a window, turned into the window events the application hears. GTK
// announces a drag by motions, hands over the dragged list only when asked for it, and sends a
// leave just before every drop; the tracker orders that into enter, over, drop and leave.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/window_event.h"

namespace ferncrest::shell {

// The local paths of a "text/uri-list" (RFC 2483): "file" addresses without a host (or with
// "localhost") in list order; comments, blank lines and other addresses are left out.
std::vector<std::string> paths_from_uri_list(std::string_view list);

// A position in the widget's logical pixels, scaled to physical pixels.
app::PhysicalPosition to_physical(double x, double y, int scale_factor);

class DragTracker {
  public:
    struct Step {
        std::vector<app::WindowEvent> events;
        bool request_data = false;  // ask the drag source for its list now
    };

    // The pointer moved over the window during a drag.
    Step motion(app::PhysicalPosition position);
    // The drag source handed over its list (after request_data).
    Step received(std::vector<std::string> paths);
    // GTK reported that the drag left; it does so before a drop as well, so the leave only
    // counts once settle_leave finds no drop came after it.
    void leave();
    Step settle_leave();
    // The files were dropped.
    Step drop(app::PhysicalPosition position);

    bool dragging() const { return entered_ || awaiting_enter_data_; }

  private:
    void reset();

    bool entered_ = false;
    bool awaiting_enter_data_ = false;
    bool dropping_ = false;
    bool leave_pending_ = false;
    app::PhysicalPosition last_position_{};
    app::PhysicalPosition drop_position_{};
};

}  // namespace ferncrest::shell
