// What a file or folder dialog answered, as local file-system paths. A dialog answers paths, but
// may hand over a "file" address instead; any other entry is no local file.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/errors.h"

namespace ferncrest::app {

// The local path of one dialog entry: an absolute path unchanged; a "file" address of this
// machine (no host, or "localhost") with its path percent-decoded; none for anything else (a
// relative path, another scheme or host, a path that would hold a NUL byte).
std::optional<std::string> local_path_from_entry(std::string_view entry);

// The local paths of a multi-file answer, in order, as UTF-8 text (bytes that are not UTF-8
// become U+FFFD). The first entry that is no local path fails the whole answer with
// invalid_input "请选择本地文件" / "Select a local file.".
core::Result<std::vector<std::string>> picked_local_paths(const std::vector<std::string>& entries);

}  // namespace ferncrest::app
