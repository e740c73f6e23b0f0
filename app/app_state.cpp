/*
 * Fills a lock-guarded slot once and hands out shared copies; a failed lock makes set return false
 * and get return null.
 */
#include "app/app_state.h"

namespace ferncrest::app {

bool AppStateSlot::set(std::shared_ptr<const AppState> state) {
    auto held = state_.write();
    if (!held || **held != nullptr) {
        return false;
    }
    **held = std::move(state);
    return true;
}

std::shared_ptr<const AppState> AppStateSlot::get() const {
    auto held = state_.read();
    return held ? **held : nullptr;
}

}  // namespace ferncrest::app
