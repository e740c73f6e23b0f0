// The one change request of the library (`MutationRequest` with its sixteen kinds of `Mutation`)
// and its answer, with their JSON forms. The payload text of a mutation is stored beside its
// operation id and compared byte for byte to recognise a repeated request, so its form depends
// only on the record: key order, omissions and escapes are fixed by the tables.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/records/field_table.h"

namespace ferncrest::core {

namespace mutations {

struct CreateWorkspace {
    std::string name;
    std::optional<std::vector<std::string>> resource_ids;  // none: no resource is added
    bool operator==(const CreateWorkspace&) const = default;
};
struct ReorderWorkspaces {
    std::vector<std::string> ids;
    bool operator==(const ReorderWorkspaces&) const = default;
};
struct RenameWorkspace {
    std::string id;
    std::string name;
    bool operator==(const RenameWorkspace&) const = default;
};
struct DeleteWorkspace {
    std::string id;
    bool operator==(const DeleteWorkspace&) const = default;
};
struct Link {
    std::string workspace_id;
    std::vector<std::string> resource_ids;
    bool operator==(const Link&) const = default;
};
struct Unlink {
    std::string workspace_id;
    std::vector<std::string> resource_ids;
    bool operator==(const Unlink&) const = default;
};
struct Transfer {
    std::string source;
    std::string target;
    std::vector<std::string> resource_ids;
    bool operator==(const Transfer&) const = default;
};
struct Favorite {
    std::string id;
    bool value = false;
    bool operator==(const Favorite&) const = default;
};
struct SaveWeb {
    std::optional<std::string> id;  // none: a new web link
    std::string name;
    std::string url;
    std::optional<std::string> workspace_id;  // the workspace a new link joins
    bool operator==(const SaveWeb&) const = default;
};
struct DeleteWeb {
    std::string id;
    bool operator==(const DeleteWeb&) const = default;
};
struct RevokeFile {
    std::string id;
    bool operator==(const RevokeFile&) const = default;
};
struct RevokeRoot {
    std::string id;
    bool operator==(const RevokeRoot&) const = default;
};
struct SetPaused {
    std::string id;
    bool value = false;
    bool operator==(const SetPaused&) const = default;
};
struct Exclude {
    std::string root_id;
    std::string relative_path;
    bool operator==(const Exclude&) const = default;
};
struct Include {
    std::string root_id;
    std::string relative_path;
    bool operator==(const Include&) const = default;
};
struct RebuildSearch {
    bool operator==(const RebuildSearch&) const = default;
};

}  // namespace mutations

// The alternatives stand in declaration order; `Mutation::index()` is the kind's number.
using Mutation = std::variant<mutations::CreateWorkspace, mutations::ReorderWorkspaces,
                              mutations::RenameWorkspace, mutations::DeleteWorkspace,
                              mutations::Link, mutations::Unlink, mutations::Transfer,
                              mutations::Favorite, mutations::SaveWeb, mutations::DeleteWeb,
                              mutations::RevokeFile, mutations::RevokeRoot, mutations::SetPaused,
                              mutations::Exclude, mutations::Include, mutations::RebuildSearch>;

struct MutationRequest {
    std::string operation_id;
    Mutation mutation;
    bool operator==(const MutationRequest&) const = default;
};

struct MutationResponse {
    std::optional<std::string> id;  // the workspace or web link made or saved
    uint32_t changed = 0;
    bool operator==(const MutationResponse&) const = default;
};

}  // namespace ferncrest::core

namespace ferncrest::records {

// The tags (values of "type"), in the order of the alternatives.
inline constexpr std::array<std::string_view, 16> kMutationTags = {
    "create_workspace", "reorder_workspaces", "rename_workspace", "delete_workspace", "link",
    "unlink",           "transfer",           "favorite",         "save_web",         "delete_web",
    "revoke_file",      "revoke_root",        "set_paused",       "exclude",          "include",
    "rebuild_search"};
static_assert(kMutationTags.size() == std::variant_size_v<core::Mutation>);

inline std::string_view mutation_tag(const core::Mutation& mutation) {
    return kMutationTags[mutation.index()];
}

// Internally tagged: read from an object carrying "type" among its members or an array whose
// first element is the tag; written as the object whose first key is "type", then the kind's
// fields in declaration order (`resource_ids` of create_workspace and `workspace_id` of save_web
// left out when none, `id` of save_web written as null).
template <>
struct Codec<core::Mutation> {
    static ReadStatus read(const Json& value, core::Mutation& out);
    static void write(Writer& w, const core::Mutation& mutation);
};
template <>
struct RecordTable<core::MutationRequest> {
    static const FieldTable<core::MutationRequest, 2> table;
};
template <>
struct RecordTable<core::MutationResponse> {
    static const FieldTable<core::MutationResponse, 2> table;
};

// The argument `request` of `mutate`.
ReadResult<core::MutationRequest> read_mutation_request(const Json& value);
ReadResult<core::Mutation> read_mutation(const Json& value);

// The payload text of a mutation, compared byte for byte to recognise a repeated request.
std::string serialize_mutation(const core::Mutation& mutation);
// {"id":…,"changed":…}: the reply of `mutate` and the saved result of an operation.
std::string serialize_mutation_response(const core::MutationResponse& response);
// Reads a saved result back by the record rules: `changed` required, `id` null or missing for
// none, other keys skipped; or the array of the two values.
ReadResult<core::MutationResponse> read_saved_mutation_response(std::string_view text);

}  // namespace ferncrest::records
