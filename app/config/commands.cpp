/*
 * Tests names against the router's where_runs and respells them for permission identifiers, so
 * "remove_at" becomes "remove-at".
 */
#include "app/config/commands.h"

#include <algorithm>

#include "app/router.h"

namespace ferncrest::app::config {

bool is_command_name(std::string_view name) {
    return where_runs(name).has_value();
}

std::string hyphenated(std::string_view name) {
    std::string out(name);
    std::replace(out.begin(), out.end(), '_', '-');
    return out;
}

}  // namespace ferncrest::app::config
