// Files dragged from the desktop onto the window: the drag is reported to the page (so that it
// can highlight what lies under the pointer), and a drop becomes the pending drop, screened on
// the blocking pool and announced by its token. The page then imports or forgets it with
// `import_drop` and `cancel_drop`.
//
// Events: files-dragging {x, y, count}; files-drag-left null; files-drop-started and
// files-dropped {token, count, x, y}; operation-error for a refused drop.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/app_handle.h"
#include "app/window_event.h"

namespace ferncrest::app {

struct AppState;

// The window-event handler: main thread; does no file work itself.
void handle_window_event(const AppHandle& app, std::string_view window_label,
                         const WindowEvent& event);

// The screening of drop `token`: checks the paths (no lock held), stores the items when the drop
// is still pending and unscreened, then announces files-dropped; a drop cancelled or replaced
// meanwhile ends without a word. Runs on the blocking pool.
void check_drop_job(const AppHandle& app, const AppState& state,
                    const std::vector<std::string>& paths, const std::string& token,
                    PhysicalPosition position);

}  // namespace ferncrest::app
