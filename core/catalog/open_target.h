// Opening a resource with the system and showing a file in its folder. The core never opens or
// reveals anything: it finds and checks the target (finding a moved or replaced file again
// first), hands it to its caller, and records the "opened" activity once the system accepted the
// open. No store lock is held while the system opens the target.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/locations/resource_lookup.h"
#include "core/store/database.h"
#include "core/store/errors.h"
#include "core/store/store.h"

namespace ferncrest::core {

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
