/*
 * Turns storage and I/O failures into AppError values with a stable code and Chinese and English
 * texts, and converts an AppError to JSON and back. The reader takes an object or a three-string
 * array, and answers any input it can't use with the same error that database_error gives.
 */
#include "core/app_error.h"

#include <sqlite3.h>

#include <algorithm>

#include "base/json_strict.h"
#include "core/json_records.h"

namespace ferncrest::core {

AppError database_error() {
    return AppError::make("database_error", messages::kDataFailedZh, messages::kDataFailedEn);
}

// The mask drops the extended part of an SQLite result code, so SQLITE_BUSY_SNAPSHOT (517) becomes
// 517 & 0xFF = 5, which is SQLITE_BUSY, and gives "database_busy". Only the code differs between
// the cases; the texts are the same, so a caller must tell them apart by code.
AppError map_db_error(int sqlite_code) {
    const int primary = sqlite_code & 0xFF;
    std::string_view code = "database_error";
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) {
        code = "database_busy";
    } else if (primary == SQLITE_FULL) {
        code = "storage_full";
    }
    return AppError::make(code, messages::kDataFailedZh, messages::kDataFailedEn);
}

AppError map_io_error(const std::error_code& /*error*/) {
    return AppError::make("resource_unavailable", messages::kUnavailableZh,
                          messages::kUnavailableEn);
}

AppError poisoned_lock_error() {
    return AppError::make("internal_error", messages::kStateLockZh, messages::kStateLockEn);
}

std::string write_app_error_json(const AppError& error) {
    std::string out;
    json::Writer w(out);
    w.begin_object();
    w.key("code");
    w.text(error.code);
    w.key("message");
    w.text(error.message);
    w.key("message_en");
    w.text(error.message_en);
    w.end_object();
    return out;
}

Result<AppError> read_app_error_json(std::string_view text) {
    const auto parsed = base::parse_json_strict(text);
    if (!parsed) {
        return fail(database_error());
    }
    if (parsed->is_array()) {
        // The short form: exactly three strings, code, message and message_en.
        if (parsed->size() != 3 || !std::all_of(parsed->begin(), parsed->end(),
                                                [](const auto& v) { return v.is_string(); })) {
            return fail(database_error());
        }
        return AppError{(*parsed)[0].get<std::string>(), (*parsed)[1].get<std::string>(),
                        (*parsed)[2].get<std::string>()};
    }
    if (!parsed->is_object()) {
        return fail(database_error());
    }
    // Gives a pointer into parsed, or null when the key is absent or its value isn't a string. The
    // strings are copied into the result before parsed goes away. Keys other than the three are
    // ignored.
    const auto text_field = [&](const char* key) -> const std::string* {
        const auto it = parsed->find(key);
        return it != parsed->end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
    };
    const std::string* code = text_field("code");
    const std::string* message = text_field("message");
    const std::string* message_en = text_field("message_en");
    if (code == nullptr || message == nullptr || message_en == nullptr) {
        return fail(database_error());
    }
    return AppError{*code, *message, *message_en};
}

}  // namespace ferncrest::core
