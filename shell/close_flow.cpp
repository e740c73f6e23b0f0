/*
 * Keeps one entry per window with an open close request; the optional in it is empty while the
 * page asked is expected to answer, and holds a wait number while a new page is awaited.
 */
#include "shell/close_flow.h"

namespace ferncrest::shell {

void CloseRequests::asked(std::string_view window) {
    auto found = open_.find(window);
    if (found == open_.end()) {
        open_.emplace(std::string(window), std::nullopt);
    } else {
        found->second.reset();
    }
}

std::optional<uint64_t> CloseRequests::page_gone(std::string_view window) {
    auto found = open_.find(window);
    if (found == open_.end() || found->second) {
        return std::nullopt;  // no request, or it waits already
    }
    // Numbers are not reused, so a late timer is told apart: if wait 1 ended and wait 2 is
    // running, wait_over for 1 gives false.
    found->second = next_wait_++;
    return found->second;
}

bool CloseRequests::page_listens(std::string_view window) {
    auto found = open_.find(window);
    if (found == open_.end() || !found->second) {
        return false;
    }
    // The entry itself stays, so losing this page too starts a new wait.
    found->second.reset();  // asked again now
    return true;
}

bool CloseRequests::wait_over(std::string_view window, uint64_t wait) {
    auto found = open_.find(window);
    return found != open_.end() && found->second == wait;
}

void CloseRequests::window_gone(std::string_view window) {
    if (auto found = open_.find(window); found != open_.end()) {
        open_.erase(found);
    }
}

}  // namespace ferncrest::shell
