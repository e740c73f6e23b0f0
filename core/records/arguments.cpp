/*
 * Builds the failure texts for command arguments and reads two particular arguments. find_argument
 * looks up the key, a record reader converts the value, and a failure of either step becomes text
 * through argument_failure, which missing_argument also uses.
 */
#include "core/records/arguments.h"

namespace ferncrest::records {

std::string argument_failure(std::string_view command, std::string_view key,
                             std::string_view message) {
    std::string text = "invalid args `";
    text += key;
    text += "` for command `";
    text += command;
    text += "`: ";
    text += message;
    return text;
}

std::string missing_argument(std::string_view command, std::string_view key) {
    std::string message = "command ";
    message += command;
    message += " missing required key ";
    message += key;
    return argument_failure(command, key, message);
}

const Json* find_argument(const Json& arguments, std::string_view key) {
    if (!arguments.is_object()) {
        return nullptr;
    }
    // The object test above must come first, since get_ref throws on a value of another type. The
    // pointer returned below points into the caller's `arguments` and lives no longer than they
    // do.
    const auto& members = arguments.get_ref<const Json::object_t&>();
    const auto found = members.find(std::string(key));
    return found == members.end() ? nullptr : &found->second;
}

ArgumentResult<core::UiLanguage> read_ui_language_arg(const Json& arguments,
                                                      std::string_view command) {
    return read_argument(arguments, command, "language", &read_ui_language);
}

ArgumentResult<std::optional<core::SuggestedLocation>> read_suggestion_arg(
    const Json& arguments, std::string_view command) {
    const Json* value = find_argument(arguments, "suggestion");
    // Only an absent key is answered here; a JSON null goes on to read_suggested_location, whereas
    // read_optional_argument would answer none itself.
    if (value == nullptr) {
        return std::optional<core::SuggestedLocation>();
    }
    auto result = read_suggested_location(*value);
    if (!result) {
        return unexpected(argument_failure(command, "suggestion", result.error().message));
    }
    return std::move(result).value();
}

}  // namespace ferncrest::records
