// Where the application keeps its data: the application-data folder of the user, and the library
// database in it. Reads the environment at every call; creates nothing.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/expected.h"

namespace ferncrest::app {

inline constexpr std::string_view kDatabaseFileName = "ferncrest.sqlite3";

// Reads one environment variable; nothing when it is not set.
using Environment = std::function<std::optional<std::string>(const char* name)>;
// The process's own environment.
Environment process_environment();

// The user's data folder by the XDG rules: $XDG_DATA_HOME when it is an absolute path, else
// $HOME/.local/share. A relative value (one that starts with "file:" among them) is ignored. Fails
// when neither gives an absolute path.
Expected<std::string, std::string> user_data_folder(const Environment& env);

// The application's own folder in it: <user data folder>/<identifier>.
Expected<std::string, std::string> app_data_folder(std::string_view identifier,
                                                   const Environment& env);

// The library database: <application data folder>/ferncrest.sqlite3, or in the validation
// profile <validation data folder>/ferncrest.sqlite3 (app/validation_profile.h).
Expected<std::string, std::string> database_location(std::string_view identifier,
                                                     const Environment& env);

}  // namespace ferncrest::app
