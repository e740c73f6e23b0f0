// The standard reason phrase of an HTTP status, for failure details ("404 Not Found").
#pragma once

#include <string>

namespace ferncrest::updates {

// The status number, a blank and its standard reason phrase; "<unknown status code>" for a
// number without one.
std::string status_text(long status);

}  // namespace ferncrest::updates
