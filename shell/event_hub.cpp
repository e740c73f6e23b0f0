/*
 * Checks event names and keeps two tables in step: the listener ids under each window and event,
 * and the number of registrations per window. listen and unlisten change both together, and
 * forget_window clears a window from both. A set that becomes empty is removed, so has_listener
 * need only test whether the key exists.
 */
#include "shell/event_hub.h"

namespace ferncrest::shell {

bool is_valid_event_name(std::string_view name) {
    if (name.empty() || name.size() > kMaxEventNameBytes) {
        return false;
    }
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '/' || c == ':' || c == '_';
        if (!ok) {
            return false;
        }
    }
    return true;
}

bool EventHub::listen(std::string_view window, std::string_view event, uint64_t id) {
    Key key{std::string(window), std::string(event)};
    auto found = listeners_.find(key);
    // Comes before the limit check, so a window already holding 256 registrations can repeat one
    // of them and still gets true.
    if (found != listeners_.end() && found->second.contains(id)) {
        return true;
    }
    if (auto count = counts_.find(window);
        count != counts_.end() && count->second >= kMaxListenersPerWindow) {
        return false;
    }
    // Uses key.first before the next line moves key away.
    ++counts_[key.first];
    listeners_[std::move(key)].insert(id);
    return true;
}

void EventHub::unlisten(std::string_view window, std::string_view event, uint64_t id) {
    auto found = listeners_.find({std::string(window), std::string(event)});
    if (found == listeners_.end()) {
        return;
    }
    if (found->second.erase(id) == 0) {
        return;
    }
    if (found->second.empty()) {
        listeners_.erase(found);
    }
    auto count = counts_.find(window);
    if (count != counts_.end() && --count->second == 0) {
        counts_.erase(count);
    }
}

bool EventHub::has_listener(std::string_view window, std::string_view event) const {
    return listeners_.contains({std::string(window), std::string(event)});
}

void EventHub::forget_window(std::string_view window) {
    if (auto count = counts_.find(window); count != counts_.end()) {
        counts_.erase(count);
    }
    for (auto it = listeners_.begin(); it != listeners_.end();) {
        if (it->first.first == window) {
            // erase gives the next position, since the iterator to the erased entry is no longer
            // valid.
            it = listeners_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace ferncrest::shell
