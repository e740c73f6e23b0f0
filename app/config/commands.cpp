#include "app/config/commands.h"

#include <algorithm>

namespace ferncrest::app::config {

static_assert(std::is_sorted(kCommandNames.begin(), kCommandNames.end()),
              "the command list is kept in byte-wise order");

bool is_command_name(std::string_view name) {
    return std::binary_search(kCommandNames.begin(), kCommandNames.end(), name);
}

std::string hyphenated(std::string_view name) {
    std::string out(name);
    std::replace(out.begin(), out.end(), '_', '-');
    return out;
}

}  // namespace ferncrest::app::config
