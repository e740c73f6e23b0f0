// The failure records of the updater and the one place where a technical failure becomes a line
// on standard error. The user only ever sees a record's message pair; the detail of a failed
// check, download, verification or installation goes to standard error as one line.
#pragma once

#include <string>
#include <string_view>

#include "core/records/result.h"

namespace ferncrest::updates {

// Prefixes of the updater's standard-error lines.
inline constexpr std::string_view kFailedLinePrefix = "更新检查或校验失败: ";
inline constexpr std::string_view kNotifyLinePrefix = "更新状态通知失败: ";
inline constexpr std::string_view kStaleCleanupLinePrefix = "清理旧更新缓存失败: ";
inline constexpr std::string_view kResumeCleanupLinePrefix = "清理更新返回位置失败: ";

// update_unconfigured: the build has no update service.
core::AppError update_unconfigured();
// update_storage: a file of the update cache cannot be read, written, removed or listed, or a
// size limit was passed.
core::AppError update_storage();
// update_failed: the release check, a download, the signature check or the installation failed.
core::AppError update_failed();
// update_busy: another update operation holds the update guard.
core::AppError update_busy();

// Writes "更新检查或校验失败: {detail}" as one line to standard error, then returns update_failed.
core::AppError update_failed_error(std::string_view detail);

// Writes `prefix` + `detail` and a line feed to standard error in one write. The detail is made
// safe first (see log_safe), so text that came from a server cannot break the line or forge
// another one. A process without standard error loses the line silently.
void print_update_line(std::string_view prefix, std::string_view detail);

// `text` for a log line: ill-formed UTF-8 becomes U+FFFD, a backslash is doubled, C0 controls and
// DEL become \xNN, C1 controls and the two Unicode line separators become \u{NNNN}.
std::string log_safe(std::string_view text);

}  // namespace ferncrest::updates
