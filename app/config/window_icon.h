// The default window icon: the application's icon, kept in the executable as PNG data and turned
// into RGBA pixels when the start-up record is built.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/expected.h"

namespace ferncrest::app::config {

struct WindowIcon {
    std::vector<uint8_t> rgba;  // width * height pixels, row by row, 4 bytes each
    uint32_t width = 0;
    uint32_t height = 0;
};

// The desktop has no one standard icon size: the window manager scales the window's icon to
// each place it shows it (title bar, task bar, window switcher), so the window carries the
// icon at a size that scales down well.
inline constexpr uint32_t kDefaultWindowIconSize = 128;

// Decodes a PNG image of any colour type into 8-bit RGBA pixels; fails with libpng's reason.
Expected<WindowIcon, std::string> decode_png_rgba(std::span<const unsigned char> png);

// The application's icon at kDefaultWindowIconSize, from the PNG data in the executable.
Expected<WindowIcon, std::string> load_default_window_icon();

}  // namespace ferncrest::app::config
