// Document markers as the continuity operations use them: what one reading of a file gives (its
// identity text and the prefix naming the file on its volume, the volume, size, modification time
// and object id), the reading itself over the platform's markers, and the recheck that insists a
// file is still exactly as it was read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/store/errors.h"
#include "platform/document_marker.h"

namespace ferncrest::core {

struct DocumentMarker {
    std::string identity;         // identity_prefix + ":" + the creation ticks
    std::string identity_prefix;  // "win:" + volume + ":" + the bracketed file id
    uint64_t volume = 0;
    uint64_t size = 0;
    int64_t modified_at = 0;      // whole milliseconds since 1970, negative before it
    bool present = false;         // whether the file carries an object id
    platform::ObjectId anchor{};  // the object id; meaningful when present
};

// Reads the marker of the file at `path`, used as it is: a final link is not followed. With
// `create`, a file without an object id is given one. A folder, a link, any other kind of entry,
// a file with several links, an object id of the wrong size or a failed system call give
// identity_unconfirmed (marker_error); a file system without user attributes gives
// tracking_unsupported.
Result<DocumentMarker> read_document_marker(const platform::DocumentMarkers& markers,
                                            const std::string& path, bool create);

// Reads the marker of `path` again without creating anything; continuity_conflict unless every
// field equals `earlier` (the object ids compared only when both are present).
Status recheck_document_marker(const platform::DocumentMarkers& markers, const std::string& path,
                               const DocumentMarker& earlier);

// Whether two readings describe the same file in the same state.
bool same_marker(const DocumentMarker& a, const DocumentMarker& b);

// The volume as stored: unsigned decimal text.
std::string volume_text(const DocumentMarker& marker);
// The object id as stored: a 16-byte BLOB.
std::vector<uint8_t> anchor_blob(const DocumentMarker& marker);

}  // namespace ferncrest::core
