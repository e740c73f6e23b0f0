#include "shell/event_hub.h"

namespace ferncrest::shell {

bool is_valid_event_name(std::string_view name) {
    if (name.empty()) {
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

void EventHub::listen(std::string_view window, std::string_view event, uint64_t id) {
    listeners_[{std::string(window), std::string(event)}].insert(id);
}

void EventHub::unlisten(std::string_view window, std::string_view event, uint64_t id) {
    auto found = listeners_.find({std::string(window), std::string(event)});
    if (found == listeners_.end()) {
        return;
    }
    found->second.erase(id);
    if (found->second.empty()) {
        listeners_.erase(found);
    }
}

bool EventHub::has_listener(std::string_view window, std::string_view event) const {
    return listeners_.contains({std::string(window), std::string(event)});
}

void EventHub::forget_window(std::string_view window) {
    for (auto it = listeners_.begin(); it != listeners_.end();) {
        if (it->first.first == window) {
            it = listeners_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace ferncrest::shell
