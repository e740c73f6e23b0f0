/*
 * Answers the event and window commands that a page sends through the bridge. handle matches the
 * key, checks the arguments of the listener commands and then acts on the EventHub or the
 * WindowControl, with the calling window's label as the only target. Each command it recognises is
 * answered before it returns true.
 */
#include "shell/shell_commands.h"

#include <nlohmann/json.hpp>
#include <string>

namespace ferncrest::shell {
namespace {

std::string argument_text(std::string_view command, std::string_view key, std::string_view why) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
           "`: " + std::string(why);
}

// Reads {"event": <valid name>, "id": <unsigned integer>}; fills the failure text otherwise.
bool read_listener(std::string_view command, const nlohmann::json& args, std::string& event,
                   uint64_t& id, std::string& failure) {
    // On a JSON value that is not an object, find returns end(), so such arguments are refused as
    // a missing key.
    auto name = args.find("event");
    if (name == args.end()) {
        failure = argument_text(command, "event", "missing required key event");
        return false;
    }
    if (!name->is_string() || !is_valid_event_name(name->get_ref<const std::string&>())) {
        failure = argument_text(command, "event", "invalid event name");
        return false;
    }
    auto number = args.find("id");
    if (number == args.end()) {
        failure = argument_text(command, "id", "missing required key id");
        return false;
    }
    // A negative or fractional id is refused: 7 passes, -1 and 1.5 do not.
    if (!number->is_number_unsigned()) {
        failure = argument_text(command, "id", "expected an unsigned integer");
        return false;
    }
    // The outputs are written only after both checks, so a refusal leaves them unchanged.
    event = name->get<std::string>();
    id = number->get<uint64_t>();
    return true;
}

}  // namespace

bool ShellCommands::handle(std::string_view key, const nlohmann::json& args,
                           std::string_view window, app::Reply& reply) {
    if (key == "event:listen" || key == "event:unlisten") {
        std::string event;
        uint64_t id = 0;
        std::string failure;
        if (!read_listener(key, args, event, id, failure)) {
            reply.refuse(failure);
            return true;
        }
        if (key == "event:listen") {
            if (!hub_.listen(window, event, id)) {
                reply.refuse("too many event listeners in window " + std::string(window) +
                             " (at most " + std::to_string(kMaxListenersPerWindow) + ")");
                return true;
            }
            // This follows the registration, because a pending close request may be sent again at
            // once and needs the listener in place.
            if (event == kCloseRequestedEvent) {
                windows_.close_listener_added(window);
            }
        } else {
            // No result is checked here, so the page gets null whether or not the id was
            // registered.
            hub_.unlisten(window, event, id);
        }
        reply.result(app::JsonText{"null"});
        return true;
    }
    if (key == "window:close" || key == "window:destroy") {
        bool done =
            key == "window:close" ? windows_.request_close(window) : windows_.destroy(window);
        // For window:close, null means the request was taken up; the window may still be open
        // while its page decides.
        if (done) {
            reply.result(app::JsonText{"null"});
        } else {
            reply.refuse("window not found: " + std::string(window));
        }
        return true;
    }
    return false;
}

}  // namespace ferncrest::shell
