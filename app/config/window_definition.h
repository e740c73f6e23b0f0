// The main window's definition: the one entry of the configuration's window list.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace ferncrest::app::config {

inline constexpr std::string_view kMainWindowLabel = "main";
// The item of the application's menu that asks the main window to close.
inline constexpr std::string_view kQuitMenuItem = "ferncrest-quit";

// Fit the new window into its screen's work area, keeping this margin free.
struct OverflowMargin {
    uint32_t width = 0;
    uint32_t height = 0;
    bool operator==(const OverflowMargin&) const = default;
};
// Either a plain switch or a margin; absent means no fitting at all.
using OverflowGuard = std::variant<bool, OverflowMargin>;

// The window settings the shell reads, in the order it declares them. Sizes are in the shell's
// logical (scale-independent) units, the same unit for the initial and the minimum size.
// Settings that only exist on other platforms (window class names, title-bar styles, tabbing
// groups, activities, scenes, input accessory views, ...) are left to the shell's defaults.
struct WindowDefinition {
    std::string label;
    bool create = true;
    std::string url;  // a path inside the embedded front-end files
    std::optional<std::string> user_agent;
    bool drag_drop_enabled = true;
    bool center = false;
    std::optional<double> x;
    std::optional<double> y;
    double width = 800;
    double height = 600;
    std::optional<double> min_width;
    std::optional<double> min_height;
    std::optional<double> max_width;
    std::optional<double> max_height;
    std::optional<OverflowGuard> prevent_overflow;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    std::string title;
    bool fullscreen = false;
    bool focus = true;
    bool focusable = true;
    bool transparent = false;
    bool maximized = false;
    bool visible = true;
    bool decorations = true;
    bool always_on_bottom = false;
    bool always_on_top = false;
    bool visible_on_all_workspaces = false;
    bool content_protected = false;
    bool skip_taskbar = false;
    std::optional<std::string> theme;
    bool shadow = true;
    bool incognito = false;
    std::optional<std::string> proxy_url;
    bool zoom_hotkeys_enabled = false;
    bool browser_extensions_enabled = false;
    bool use_https_scheme = false;
    std::optional<bool> devtools;
    std::optional<std::array<uint8_t, 4>> background_color;
    bool javascript_disabled = false;
    std::optional<std::string> data_directory;
};

// "main": 1280 × 840, at least 900 × 640, centred, fitted into the work area with a 48 × 48
// margin, titled "FernCrest", showing "index.html", with native file drag-and-drop.
WindowDefinition main_window_definition();

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

// The size a new window opens at: the requested size, made smaller where it plus the margin
// would exceed the work area, but never below the minimum size (on a work area smaller than the
// minimum plus the margin the minimum wins).
Size fit_initial_size(const WindowDefinition& window, Size work_area);

}  // namespace ferncrest::app::config
