/*
 * Builds the fixed, bilingual errors of the updater and writes the variable details to standard
 * error. A detail goes through log_safe on its way out and does not enter the returned error, so
 * callers that need both use update_failed_error.
 */
#include "updates/update_failures.h"

#include <array>
#include <cstdint>
#include <cstdio>

#include "base/utf8.h"

namespace ferncrest::updates {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Always two lowercase digits: byte 0x1B becomes \x1b.
void append_byte_escape(std::string& out, uint8_t byte) {
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
}

void append_code_point_escape(std::string& out, uint32_t code_point) {
    std::array<char, 16> buffer{};
    const int length = std::snprintf(buffer.data(), buffer.size(), "\\u{%04x}", code_point);
    out.append(buffer.data(), static_cast<size_t>(length));
}

}  // namespace

core::AppError update_unconfigured() {
    return core::AppError::make("update_unconfigured", "此版本尚未连接更新服务",
                                "This build is not connected to an update service yet.");
}

core::AppError update_storage() {
    return core::AppError::make(
        "update_storage", "更新缓存无法读写，请检查磁盘空间及权限后重试",
        "Cannot access the update cache. Check disk space and permissions, then retry.");
}

core::AppError update_failed() {
    return core::AppError::make("update_failed", "更新检查或签名校验失败，当前版本仍可使用，请重试",
                                "Update checking or signature verification failed. Keep using "
                                "this version and try again.");
}

core::AppError update_busy() {
    return core::AppError::make("update_busy", "更新正在处理中，请稍候",
                                "An update operation is already running.");
}

core::AppError update_failed_error(std::string_view detail) {
    print_update_line(kFailedLinePrefix, detail);
    return update_failed();
}

// Only the detail is escaped; the prefix is written as given and must be fit for a log line.
void print_update_line(std::string_view prefix, std::string_view detail) {
    std::string line(prefix);
    line += log_safe(detail);
    line += '\n';
    // One write, so that lines of different threads do not interleave.
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

// Keeps one detail on one line by escaping control characters and the Unicode line separators.
// Invalid UTF-8 is replaced first, so a byte 0xC2 or 0xE2 below really starts a character.
// Backslashes are doubled so that an escape made here differs from the same characters in the
// input.
std::string log_safe(std::string_view text) {
    const std::string valid = base::replace_invalid_utf8(text);
    std::string out;
    out.reserve(valid.size());
    for (size_t at = 0; at < valid.size(); ++at) {
        const auto byte = static_cast<uint8_t>(valid[at]);
        if (byte == '\\') {
            out += "\\\\";
        } else if (byte < 0x20 || byte == 0x7F) {
            append_byte_escape(out, byte);
        } else if (byte == 0xC2 && at + 1 < valid.size() &&
                   static_cast<uint8_t>(valid[at + 1]) <= 0x9F) {
            // U+0080 to U+009F: the second byte is 0x80..0x9F.
            append_code_point_escape(out, static_cast<uint8_t>(valid[at + 1]));
            // Skips the second byte, already covered by the escape; otherwise it would be copied
            // alone and break the UTF-8.
            ++at;
        } else if (byte == 0xE2 && at + 2 < valid.size() &&
                   static_cast<uint8_t>(valid[at + 1]) == 0x80 &&
                   (static_cast<uint8_t>(valid[at + 2]) == 0xA8 ||
                    static_cast<uint8_t>(valid[at + 2]) == 0xA9)) {
            // U+2028 and U+2029 are E2 80 A8 and E2 80 A9: the last byte less 0x80 is the offset
            // from 0x2000, here 0x28 or 0x29.
            append_code_point_escape(out, 0x2000U + static_cast<uint8_t>(valid[at + 2]) - 0x80U);
            at += 2;
        } else {
            out += static_cast<char>(byte);
        }
    }
    return out;
}

}  // namespace ferncrest::updates
