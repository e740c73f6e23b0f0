/*
 * Resolves folder and database paths by joining text from an injected environment reader. The
 * lookups build on each other: the user's data folder, then the application's folder in it, then
 * the database file, unless a validation folder takes the place of the first two. Failures travel
 * up as error text.
 */
#include "app/data_location.h"

#include "app/validation_profile.h"

#include <cstdlib>
#include <filesystem>

namespace ferncrest::app {
namespace {

std::optional<std::filesystem::path> absolute_variable(const Environment& env, const char* name) {
    std::optional<std::string> value = env(name);
    if (!value || value->empty()) {
        return std::nullopt;
    }
    std::filesystem::path path(*value);
    // With XDG_DATA_HOME=data and HOME=/home/u, the first is rejected here and the caller falls
    // back to /home/u/.local/share.
    if (!path.is_absolute()) {
        return std::nullopt;
    }
    return path;
}

}  // namespace

Environment process_environment() {
    return [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): read only
        if (value == nullptr) {
            return std::nullopt;
        }
        return std::string(value);
    };
}

Expected<std::string, std::string> user_data_folder(const Environment& env) {
    if (auto data_home = absolute_variable(env, "XDG_DATA_HOME")) {
        return data_home->string();
    }
    if (auto home = absolute_variable(env, "HOME")) {
        return (*home / ".local" / "share").string();
    }
    return unexpected(std::string("the application data folder could not be resolved"));
}

Expected<std::string, std::string> app_data_folder(std::string_view identifier,
                                                   const Environment& env) {
    FC_TRY(std::string base, user_data_folder(env));
    return (std::filesystem::path(base) / identifier).string();
}

Expected<std::string, std::string> database_location(std::string_view identifier,
                                                     const Environment& env) {
    // Asked first, and a failure ends the call: falling through to the ordinary folder would name
    // the user's own database in a validation run.
    FC_TRY(std::optional<std::string> validation, validation_data_folder(env));
    if (validation) {
        return (std::filesystem::path(*validation) / kDatabaseFileName).string();
    }
    FC_TRY(std::string folder, app_data_folder(identifier, env));
    return (std::filesystem::path(folder) / kDatabaseFileName).string();
}

}  // namespace ferncrest::app
