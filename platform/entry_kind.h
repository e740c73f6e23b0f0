// What kind of thing a directory entry is, as the walker and the document markers report it.
#pragma once

namespace ferncrest::platform {

enum class EntryKind {
    file,       // a regular file
    directory,  // a directory
    link,       // a symbolic link, never followed
    other,      // a fifo, socket or device: reported, never opened
};

}  // namespace ferncrest::platform
