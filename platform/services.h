// The one seam between the core and the operating system: a bundle of the platform services the
// core uses. The application builds the system's bundle once (system_services) and hands it to the
// Store, which carries it to every core operation; tests build one of fakes. Nothing in the core
// reaches the system another way, so a new service (the folder watcher, say) is one more member
// here.
#pragma once

#include <chrono>
#include <string>

#include "platform/directory_walker.h"
#include "platform/document_marker.h"
#include "platform/file_system.h"

namespace ferncrest::platform {

// Wall-clock and monotonic time.
class Clock {
  public:
    virtual ~Clock() = default;
    // Milliseconds since the Unix epoch: whole seconds × 1000 plus the partial second's whole
    // milliseconds, 0 before 1970.
    virtual double now_ms() const = 0;
    // A clock that never goes back, for measuring intervals.
    virtual std::chrono::steady_clock::time_point monotonic_now() const = 0;
};

// New random identifiers.
class IdSource {
  public:
    virtual ~IdSource() = default;
    // A new random (version 4) UUID as 36 lower-case hyphenated characters.
    virtual std::string new_uuid() = 0;
};

// The services, each owned elsewhere and outliving the bundle.
struct Services {
    const FileSystem& files;
    const Clock& clock;
    IdSource& ids;
    const DirectoryWalker& walker;
    const DocumentMarkers& markers;  // identities and object ids read on one file handle
};

// The running system's services (Linux), alive for the whole process.
const Services& system_services();

}  // namespace ferncrest::platform
