/*
 * Turns the identity parts reported by the platform layer into one comparable text. Parts fetched
 * by path and parts already read both pass through file_identity_from, so they share the same
 * format and failures.
 */
#include "core/store/file_identity.h"

#include <cstdio>

#include "base/time.h"

namespace ferncrest::core {

// Volume 7, id bytes starting 0x0a, 0x00 and ticks 123 give "win:7:[a, 0, …]:123". Any change in
// spacing or digits would stop new texts matching ones made earlier.
std::string format_file_identity(const platform::FileIdentityParts& parts) {
    std::string text = "win:" + std::to_string(parts.volume) + ":[";
    for (size_t i = 0; i < parts.file_id.size(); ++i) {
        if (i > 0) {
            text += ", ";
        }
        // Room for two digits and the terminator; a byte never needs more than "ff".
        char hex[3];
        std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(parts.file_id[i]));
        text += hex;
    }
    text += "]:" + std::to_string(parts.creation_ticks);
    return text;
}

AppError identity_unreadable_error() {
    return AppError::make("resource_unavailable", "无法读取文件身份",
                          "The file identity could not be read.");
}

AppError identity_unconfirmed_error() {
    return AppError::make("identity_unconfirmed", "当前文件系统身份尚不可用",
                          "File identity is not available on this file system.");
}

Result<std::string> read_file_identity(const platform::FileSystem& files, const std::string& path) {
    return file_identity_from(files.identity(path));
}

Result<std::string> file_identity_from(
    const platform::FsResult<platform::FileIdentityParts>& parts) {
    if (!parts) {
        return fail(parts.error().kind == platform::FsErrorKind::not_supported
                        ? identity_unconfirmed_error()
                        : identity_unreadable_error());
    }
    return format_file_identity(*parts);
}

double modified_ms(const platform::FileMetadata& metadata) {
    return base::ms_from_unix(metadata.modified.seconds, metadata.modified.nanoseconds);
}

}  // namespace ferncrest::core
