#include "app/shell_texts.h"

namespace ferncrest::app {
namespace {

// Names come from the page; a long one is cut so that the answer stays short.
std::string shown(std::string_view name) {
    constexpr size_t kLimit = 80;
    if (name.size() <= kLimit) {
        return std::string(name);
    }
    size_t cut = kLimit;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) {
        --cut;  // keep whole UTF-8 sequences
    }
    return std::string(name.substr(0, cut)) + "...";
}

}  // namespace

std::string refused_command_text(std::string_view name) {
    return "command " + shown(name) + " not allowed";
}

std::string unknown_command_text(std::string_view name) {
    return "command " + shown(name) + " not found";
}

std::string malformed_call_text() {
    return "invalid command call";
}

std::string unmanaged_state_text(std::string_view command, std::string_view state) {
    return "state not managed for command `" + std::string(command) + "`: " + std::string(state);
}

}  // namespace ferncrest::app
