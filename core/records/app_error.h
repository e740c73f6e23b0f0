// AppError: the one error record of the back end, and its JSON form {"code","message",
// "message_en"}: a command's failure answer, the payload of `operation-error`, the `error` of a
// tracked document, and the stored copies of failures.
#pragma once

#include <string>
#include <string_view>

#include "core/records/field_table.h"

namespace ferncrest::core {

struct AppError {
    std::string code;        // stable lower-case machine code, e.g. "invalid_input"
    std::string message;     // Chinese
    std::string message_en;  // English

    static AppError make(std::string_view code, std::string_view message,
                         std::string_view message_en) {
        return AppError{std::string(code), std::string(message), std::string(message_en)};
    }
    bool operator==(const AppError&) const = default;
};

}  // namespace ferncrest::core

namespace ferncrest::records {

template <>
struct RecordTable<core::AppError> {
    static const FieldTable<core::AppError, 3> table;
};

// Compact JSON {"code":…,"message":…,"message_en":…}, all three keys always.
std::string write_app_error_json(const core::AppError& error);
// Reads the JSON text of an AppError by the record rules: the object with the three keys in any
// order (other keys skipped, a key given twice refused) or the array of the three texts, and
// nothing but white space after it.
ReadResult<core::AppError> read_app_error_json(std::string_view text);

}  // namespace ferncrest::records
