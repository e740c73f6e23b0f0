// The one way the user changes the library: apply_mutation runs a MutationRequest at most once
// per operation id, in one write transaction under the exclusive store lock, raises the counters
// and saves the answer beside the operation id. The kinds of change are handled in
// workspace_mutations, link_mutations and authorization_mutations; the operations they share are
// here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/library/session.h"
#include "core/records/mutation.h"
#include "core/store/database.h"
#include "core/store/errors.h"
#include "core/store/store.h"
#include "platform/services.h"

namespace ferncrest::core {

// A request names at most this many items.
inline constexpr size_t kMaxRequestItems = 1000;

// What a handler reports to the frame: the count it reports as `changed`, the id of what it made
// or saved, whether the change altered what the user may see, and how far it reaches.
struct MutationOutcome {
    uint32_t changed = 0;
    std::optional<std::string> id;
    bool authorization_changed = false;
    // The resources whose activities alone (besides those about no resource) the change can have
    // shown or hidden, and whose search documents follow their rows; none: it can have changed
    // any activity's.
    std::optional<std::vector<std::string>> local_resources;
    // The workspaces it created, renamed or deleted: their search documents follow their rows.
    std::vector<std::string> workspaces;
};

// What a handler works with: the frame's write session (the exclusive store lock, its connection
// and its write transaction), and the platform services (new ids, the clock, the checks of files
// that activity origins make).
struct MutationContext {
    WriteSession& session;
    Connection& connection;
    const platform::Services& platform;

    double now_ms() const { return platform.clock.now_ms(); }
};

// Applies one request. A repeated request (same operation id, same payload) gets the saved answer
// back and writes nothing; the same operation id with another payload is refused with conflict;
// any failure leaves nothing of the change and the operation id free.
Result<MutationResponse> apply_mutation(Store& store, const MutationRequest& request);

// The name without Unicode white space at either end; it must keep 1 to 200 characters
// (invalid_input "名称须为 1–200 个字符" otherwise).
Result<std::string> validate_name(std::string_view name);

// conflict "工作区已不存在" unless the workspace exists.
Status require_workspace(Connection& connection, std::string_view workspace_id);

// Adds each accessible resource to the workspace (which must exist), in list order, with a
// "linked" activity per new link, and returns the number of new links. More than 1,000 ids give
// invalid_input and link nothing; a resource that is not accessible fails with not_authorized.
Result<uint32_t> link_resources(const MutationContext& context, std::string_view workspace_id,
                                const std::vector<std::string>& resource_ids);

// invalid_input "每次最多处理 1000 项" / "Process up to 1,000 items at a time." when a request
// names more than 1,000 items.
Status check_request_items(size_t count);

}  // namespace ferncrest::core
