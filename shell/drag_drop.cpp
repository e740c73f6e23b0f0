/*
 * Reads dropped file lists and runs the state machine that turns GTK's drag signals into window
 * events. The first motion asks for the data, received announces the enter, and later motions
 * report over. A drop asks for the data again, and the received that follows emits the drop and
 * resets the tracker. A leave is merely noted, until settle_leave carries it out or a motion or
 * drop cancels it.
 */
#include "shell/drag_drop.h"

#include <glib.h>

namespace ferncrest::shell {

std::vector<std::string> paths_from_uri_list(std::string_view list) {
    std::vector<std::string> paths;
    size_t start = 0;
    while (start < list.size()) {
        size_t end = list.find('\n', start);
        if (end == std::string_view::npos) {
            end = list.size();
        }
        std::string_view line = list.substr(start, end - start);
        start = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) {
            line.remove_suffix(1);
        }
        while (!line.empty() && line.front() == ' ') {
            line.remove_prefix(1);
        }
        if (line.empty() || line.front() == '#') {
            continue;
        }
        std::string uri(line);
        gchar* host = nullptr;
        gchar* path = g_filename_from_uri(uri.c_str(), &host, nullptr);
        bool local = host == nullptr || g_strcmp0(host, "localhost") == 0;
        if (path != nullptr && local) {
            paths.emplace_back(path);
        }
        g_free(path);
        g_free(host);
    }
    return paths;
}

app::PhysicalPosition to_physical(double x, double y, int scale_factor) {
    // A factor of 0 or less counts as 1; at 2, (10.5, 20) becomes (21, 40).
    double scale = scale_factor > 0 ? scale_factor : 1;
    return {x * scale, y * scale};
}

void DragTracker::reset() {
    entered_ = false;
    awaiting_enter_data_ = false;
    dropping_ = false;
    leave_pending_ = false;
}

DragTracker::Step DragTracker::motion(app::PhysicalPosition position) {
    Step step;
    last_position_ = position;
    leave_pending_ = false;
    if (dropping_) {
        return step;
    }
    if (entered_) {
        step.events.emplace_back(app::DragOver{position});
    } else if (!awaiting_enter_data_) {
        // Further motions before the list arrives neither ask again nor emit events; they move
        // last_position_, where the enter is then reported.
        awaiting_enter_data_ = true;
        step.request_data = true;
    }
    return step;
}

DragTracker::Step DragTracker::received(std::vector<std::string> paths) {
    Step step;
    // Tested first, because a drop may come while the enter's list is still awaited; that drag
    // then has no enter event.
    if (dropping_) {
        step.events.emplace_back(app::DragDrop{std::move(paths), drop_position_});
        reset();
        return step;
    }
    if (awaiting_enter_data_) {
        awaiting_enter_data_ = false;
        entered_ = true;
        step.events.emplace_back(app::DragEnter{std::move(paths), last_position_});
    }
    return step;
}

void DragTracker::leave() {
    if (dragging() && !dropping_) {
        leave_pending_ = true;
    }
}

DragTracker::Step DragTracker::settle_leave() {
    Step step;
    if (!leave_pending_ || dropping_) {
        return step;
    }
    // Read before reset clears it: a drag whose enter was not announced ends without a leave
    // event.
    bool announced = entered_;
    reset();
    if (announced) {
        step.events.emplace_back(app::DragLeave{});
    }
    return step;
}

DragTracker::Step DragTracker::drop(app::PhysicalPosition position) {
    Step step;
    leave_pending_ = false;
    dropping_ = true;
    drop_position_ = position;
    step.request_data = true;
    return step;
}

}  // namespace ferncrest::shell
