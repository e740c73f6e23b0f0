// The identity text of a file or folder, and file modification times in milliseconds.
#pragma once

#include <string>

#include "core/store/errors.h"
#include "platform/file_system.h"

namespace ferncrest::core {

// "win:" + volume + ":[" + the 16 id bytes in lower-case hex without leading zeros, separated by
// ", " + "]:" + creation ticks. Two identity texts are compared only as whole texts.
std::string format_file_identity(const platform::FileIdentityParts& parts);

// The identity text of the file or folder at `path` (links followed). A path that cannot be
// opened gives resource_unavailable "无法读取文件身份"; a file system that gives no identity
// parts gives identity_unconfirmed.
Result<std::string> read_file_identity(const platform::FileSystem& files, const std::string& path);
// The identity text from identity parts already read, with the failures of read_file_identity.
Result<std::string> file_identity_from(
    const platform::FsResult<platform::FileIdentityParts>& parts);

// The last-write time in milliseconds since the Unix epoch (fractions of a millisecond dropped),
// 0 before 1970.
double modified_ms(const platform::FileMetadata& metadata);

AppError identity_unreadable_error();
AppError identity_unconfirmed_error();

}  // namespace ferncrest::core
