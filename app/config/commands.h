// How the configuration spells the application's command names. The names themselves are those
// of the command table (app/router.h command_names()), which feeds the permission manifest, the
// access list and the router.
#pragma once

#include <string>
#include <string_view>

namespace ferncrest::app::config {

// True when `name` is one of the commands, compared as whole exact bytes.
bool is_command_name(std::string_view name);

// The name with every "_" replaced by "-", as permission identifiers spell it.
std::string hyphenated(std::string_view name);

}  // namespace ferncrest::app::config
