// Which events each window's page listens to. The page keeps its own handlers; the shell keeps
// the registrations so it knows, for instance, whether the page wants to hear about a close
// request. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace ferncrest::shell {

// The event a window's page hears when the window is asked to close.
inline constexpr std::string_view kCloseRequestedEvent = "window:close-requested";

// Event names are 1 to 128 bytes of letters, digits, '-', '/', ':' and '_'.
inline constexpr size_t kMaxEventNameBytes = 128;
bool is_valid_event_name(std::string_view name);

// How many registrations one window's page may hold at once.
inline constexpr size_t kMaxListenersPerWindow = 256;

class EventHub {
  public:
    // False, and nothing is registered, when the window holds kMaxListenersPerWindow
    // registrations already (registering one that is held again changes nothing and succeeds).
    bool listen(std::string_view window, std::string_view event, uint64_t id);
    void unlisten(std::string_view window, std::string_view event, uint64_t id);
    bool has_listener(std::string_view window, std::string_view event) const;
    // The page of the window went away (a new document, or its web process ended).
    void forget_window(std::string_view window);

  private:
    using Key = std::pair<std::string, std::string>;  // window, event
    std::map<Key, std::set<uint64_t>> listeners_;
    std::map<std::string, size_t, std::less<>> counts_;  // registrations per window
};

}  // namespace ferncrest::shell
