#include "titles/parsing/query_name.h"

#include <algorithm>
#include <array>

#include "titles/parsing/ascii_case.h"
#include "titles/parsing/fetch_errors.h"

namespace ferncrest::titles {
namespace {

constexpr std::array<std::string_view, 6> kSpecialUseNames = {
    "localhost", "local", "internal", "test", "invalid", "home.arpa",
};

bool is_special_use(std::string_view name) {
    return std::any_of(
        kSpecialUseNames.begin(), kSpecialUseNames.end(), [name](std::string_view special) {
            return name == special || (name.size() > special.size() && name.ends_with(special) &&
                                       name[name.size() - special.size() - 1] == '.');
        });
}

}  // namespace

core::Result<std::string> query_name(std::string_view host) {
    while (!host.empty() && host.back() == '.') {
        host.remove_suffix(1);
    }
    const std::string name = ascii_lowercase(host);
    if (name.empty() || name.find('.') == std::string::npos || is_special_use(name)) {
        return fetch_failed(FetchFailure::only_public);
    }
    return name;
}

}  // namespace ferncrest::titles
