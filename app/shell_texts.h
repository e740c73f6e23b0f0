// The shell's own refusals: plain strings that the page shows unchanged. They carry no code.
#pragma once

#include <string>
#include <string_view>

namespace ferncrest::app {

// A call that the access list does not admit.
std::string refused_command_text(std::string_view name);
// An admitted name that nothing handles.
std::string unknown_command_text(std::string_view name);
// A message from the page that is not a command call.
std::string malformed_call_text();
// Shared state that is not registered.
std::string unmanaged_state_text(std::string_view command, std::string_view state);

}  // namespace ferncrest::app
