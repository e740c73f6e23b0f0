/*
 * Turns the entries a dialog hands over into local path strings. Each entry is taken as it is when
 * it starts with a slash, or else parsed as a URL, checked for scheme and host, and
 * percent-decoded. The list form runs this over the entries and stops at the first that yields no
 * path.
 */
#include "app/local_paths.h"

#include "base/url.h"
#include "base/utf8.h"

namespace ferncrest::app {
namespace {

// Gives -1 for a non-digit, which the decoder tests before it combines two digits.
int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Percent-decoding of a URL path: "%" and two hexadecimal digits become that byte; a "%" not
// followed by two digits stays as it is.
std::string percent_decoded(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text: in "a%2" the "%" is at 1 and 1 + 2 is not below 3,
        // so it is copied as it stands.
        if (text[i] == '%' && i + 2 < text.size()) {
            int high = hex_value(text[i + 1]);
            int low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                bytes += static_cast<char>((high << 4) | low);
                // Skips the two digits; the loop's own step passes the "%". "%41" gives (4 << 4) |
                // 1 = 0x41, "A".
                i += 2;
                continue;
            }
        }
        bytes += text[i];
    }
    return bytes;
}

}  // namespace

std::optional<std::string> local_path_from_entry(std::string_view entry) {
    // No decoding here: a "%20" in a plain path is part of the file's name.
    if (entry.starts_with('/')) {
        return std::string(entry);
    }
    std::optional<base::Url> url = base::parse_url(entry);
    if (!url || url->scheme() != "file") {
        return std::nullopt;
    }
    if (url->has_host() && url->host_type() != base::UrlHostType::empty &&
        url->hostname() != "localhost") {
        return std::nullopt;
    }
    std::string path = percent_decoded(url->pathname());
    // Checked after decoding, since "%00" turns into a NUL byte only then.
    if (!path.starts_with('/') || path.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    return path;
}

core::Result<std::vector<std::string>> picked_local_paths(const std::vector<std::string>& entries) {
    std::vector<std::string> paths;
    paths.reserve(entries.size());
    for (const std::string& entry : entries) {
        std::optional<std::string> path = local_path_from_entry(entry);
        if (!path) {
            return core::fail(
                core::AppError::make("invalid_input", "请选择本地文件", "Select a local file."));
        }
        paths.push_back(base::replace_invalid_utf8(*path));
    }
    return paths;
}

}  // namespace ferncrest::app
