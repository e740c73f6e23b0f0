/*
 * Turns an AppError into JSON text and back through one field table, so writer and reader share
 * the same three keys; the order listed here is the order written.
 */
#include "core/records/app_error.h"

#include "core/records/codec.h"

namespace ferncrest::records {

using core::AppError;

constinit const FieldTable<AppError, 3> RecordTable<AppError>::table = {
    "struct AppError",
    {{
        field<&AppError::code>("code"),
        field<&AppError::message>("message"),
        field<&AppError::message_en>("message_en"),
    }},
};

std::string write_app_error_json(const AppError& error) {
    return write_json(error);
}

ReadResult<AppError> read_app_error_json(std::string_view text) {
    return read_record_text<AppError>(text);
}

}  // namespace ferncrest::records
