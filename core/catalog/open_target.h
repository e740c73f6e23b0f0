// Opening a resource with the system and showing a file in its folder. The core never opens or
// reveals anything: it finds and checks the target (finding a moved or replaced file again
// first), hands it to its caller, and records the "opened" activity once the system accepted the
// open. No store lock is held while the system opens the target.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/store/database.h"
#include "core/store/errors.h"
#include "core/store/store.h"

namespace ferncrest::core {

// What a resource resolves to: a file's canonical path, or a web link's address as stored.
struct OpenTarget {
    std::string target;
    bool is_link = false;
    bool operator==(const OpenTarget&) const = default;
};

// One open in progress, from prepare_open to record_open; never stored.
struct OpenTicket {
    std::string resource_id;
    std::string kind;  // "file" or "web": the system opens `target` as an address for "web"
    std::string name;
    std::optional<std::string> identity;
    std::string target;  // the very text the caller opens
    uint32_t permission_version = 0;
    std::string session;
    uint64_t restore_count = 0;
    bool operator==(const OpenTicket&) const = default;
};

// Resolves the resource on the caller's connection (inside whatever transaction it holds; takes
// no lock, changes nothing). Success: the resource exists and may be used and, for a file, lies
// under an active managed location with a valid locator or holds an active grant, exists at its
// stored location and has exactly its stored identity.
Result<OpenTarget> resolve_open_target(Connection& connection, std::string_view resource_id,
                                       const platform::Services& platform);

// resolve_open_target under the shared store lock on a connection of its own.
Result<OpenTarget> lookup_open_target(Store& store, const std::string& resource_id);

// lookup_open_target, and when that fails for a reason a moved, replaced or reconnected file can
// explain: the hand-off to document continuity, reconnecting locations and re-finding the file,
// then a fresh lookup. Revealing a file uses this alone; the caller refuses a web link.
Result<OpenTarget> find_resource_file(Store& store, const std::string& resource_id);

// unsupported_file_type unless the extension of the path's last component is openable.
Status check_openable_type(std::string_view path);

// Finds and checks the resource and returns the ticket its caller opens with the system.
Result<OpenTicket> prepare_open(Store& store, const std::string& resource_id);

// After the system accepted the open: checks under the exclusive store lock that nothing
// relevant changed since prepare_open (else open_record_changed), records one "opened" activity
// and raises revision. Other failures keep their code with messages prefixed to say the open
// itself happened.
Status record_open(Store& store, const OpenTicket& ticket);

}  // namespace ferncrest::core
