// Window events the shell reports to the application: native file drags over a window.
#pragma once

#include <string>
#include <variant>
#include <vector>

namespace ferncrest::app {

// The pointer position relative to the window's web content, in physical pixels.
struct PhysicalPosition {
    double x = 0;
    double y = 0;
    bool operator==(const PhysicalPosition&) const = default;
};

// Paths are the file system's bytes; they need not be valid UTF-8.
struct DragEnter {
    std::vector<std::string> paths;
    PhysicalPosition position;
    bool operator==(const DragEnter&) const = default;
};
struct DragOver {
    PhysicalPosition position;
    bool operator==(const DragOver&) const = default;
};
struct DragDrop {
    std::vector<std::string> paths;
    PhysicalPosition position;
    bool operator==(const DragDrop&) const = default;
};
struct DragLeave {
    bool operator==(const DragLeave&) const = default;
};

using WindowEvent = std::variant<DragEnter, DragOver, DragDrop, DragLeave>;

}  // namespace ferncrest::app
