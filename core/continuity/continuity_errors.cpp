/*
 * Builds the AppError values of document continuity, each pairing a stable code with a Chinese and
 * an English message.
 */
#include "core/continuity/continuity_errors.h"

#include <string>

namespace ferncrest::core {

AppError continuity_conflict_error() {
    return AppError::make("continuity_conflict", "文档绑定冲突，请确认原件",
                          "Document bindings conflict. Confirm the original file.");
}

// The lock argument is ignored, so callers cannot tell a poisoned lock from a real binding
// conflict by the error.
AppError continuity_poison(PoisonedLock /*lock*/) {
    return continuity_conflict_error();
}

AppError tracking_unsupported_error() {
    return AppError::make("tracking_unsupported", "文档追踪需要支持扩展属性的文件系统",
                          "Document tracking requires a file system with extended attributes.");
}

AppError marker_error(int system_code) {
    // For system code 13 the message ends in "（系统错误13）".
    const std::string zh = "无法确认文件身份或追踪标记（系统错误" +
                           std::to_string(static_cast<unsigned>(system_code)) + "）";
    return AppError::make("identity_unconfirmed", zh,
                          "The file identity or tracking marker could not be confirmed.");
}

}  // namespace ferncrest::core
