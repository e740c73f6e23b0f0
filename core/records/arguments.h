// Reading the arguments of a command: each argument is looked up by its key in the argument
// object and read by its record's reader. A failure is not an AppError but the plain text that
// the command answers with: it names the argument and the command, then says what went wrong.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/records/field_table.h"
#include "core/records/language.h"

namespace ferncrest::records {

template <class T>
using ArgumentResult = Expected<T, std::string>;

// "invalid args `<key>` for command `<command>`: <message>"
std::string argument_failure(std::string_view command, std::string_view key,
                             std::string_view message);
// The failure of a required argument whose key is absent (or an argument value that is not an
// object): "... command <command> missing required key <key>".
std::string missing_argument(std::string_view command, std::string_view key);

// The value under `key`, or null when `arguments` is not an object or lacks the key.
const Json* find_argument(const Json& arguments, std::string_view key);

// A required argument read with `reader`.
template <class T>
ArgumentResult<T> read_argument(const Json& arguments, std::string_view command,
                                std::string_view key, ReadResult<T> (*reader)(const Json&)) {
    const Json* value = find_argument(arguments, key);
    if (value == nullptr) {
        return unexpected(missing_argument(command, key));
    }
    auto result = reader(*value);
    if (!result) {
        return unexpected(argument_failure(command, key, result.error().message));
    }
    return std::move(result).value();
}

// An optional argument: absent or null is none, anything else is read with `reader`.
template <class T>
ArgumentResult<std::optional<T>> read_optional_argument(const Json& arguments,
                                                        std::string_view command,
                                                        std::string_view key,
                                                        ReadResult<T> (*reader)(const Json&)) {
    const Json* value = find_argument(arguments, key);
    if (value == nullptr || value->is_null()) {
        return std::optional<T>();
    }
    auto result = reader(*value);
    if (!result) {
        return unexpected(argument_failure(command, key, result.error().message));
    }
    return std::optional<T>(std::move(result).value());
}

// The argument `language` of the commands that show native dialogs.
ArgumentResult<core::UiLanguage> read_ui_language_arg(const Json& arguments,
                                                      std::string_view command);
// The optional argument `suggestion` of `pick_root`.
ArgumentResult<std::optional<core::SuggestedLocation>> read_suggestion_arg(
    const Json& arguments, std::string_view command);

}  // namespace ferncrest::records
