// Finding a resource's target: a file's canonical path or a web link's address, checked against
// the resource's access and its recorded identity, and for a file that moved or was replaced,
// found again (the hand-off to document continuity, reconnecting locations, re-finding the file)
// before a second lookup. Opening and revealing use it, and so does the granted-file refresh.
#pragma once

#include <string>
#include <string_view>

#include "core/store/database.h"
#include "core/store/errors.h"
#include "core/store/store.h"
#include "platform/services.h"

namespace ferncrest::core {

// What a resource resolves to: a file's canonical path, or a web link's address as stored.
struct OpenTarget {
    std::string target;
    bool is_link = false;
    bool operator==(const OpenTarget&) const = default;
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

}  // namespace ferncrest::core
