// What the system reads from one file to follow it across saves and renames: its identity parts,
// size, modification time, link count and kind, and its object id, a random 16-byte tag stored
// with the file. Every answer about one reading comes from one open descriptor of the file, and
// a final link in the path is never followed.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/entry_kind.h"
#include "platform/file_system.h"

namespace ferncrest::platform {

using ObjectId = std::array<uint8_t, 16>;

enum class ObjectIdState {
    present,      // the file carries an object id
    absent,       // the file carries none
    unsupported,  // the file system cannot store one
    wrong_size,   // the file carries a tag of another size than an object id's
    not_read,     // not asked for: the file is no regular file, or has more than one link
};

struct FileMarker {
    EntryKind kind = EntryKind::file;  // a link is read as itself
    uint64_t link_count = 0;
    FileIdentityParts identity;  // as FileSystem::identity gives them for the same file
    uint64_t size = 0;
    FileTime modified;
    ObjectIdState object_id_state = ObjectIdState::not_read;
    ObjectId object_id{};  // meaningful when object_id_state is present
};

enum class ObjectIdMode {
    read,           // leave the file as it is
    create_absent,  // give a regular file with one link an object id when it has none
};

class DocumentMarkers {
  public:
    virtual ~DocumentMarkers() = default;

    // Reads the marker of the file at `path` (used as it is, not canonicalised). A path that
    // cannot be opened fails with its own kind; a file system without inodes or birth times fails
    // with not_supported. A folder, a link, another kind of file or a file with several links is
    // read without its object id (not_read) and never given one.
    virtual FsResult<FileMarker> read(const std::string& path, ObjectIdMode mode) const = 0;
};

// The operating system's markers.
const DocumentMarkers& system_document_markers();

}  // namespace ferncrest::platform
