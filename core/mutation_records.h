// The one change request of the library (`MutationRequest` with its sixteen kinds of `Mutation`),
// its answer, and their canonical compact JSON texts. The payload text of a mutation is stored
// beside its operation id and compared byte for byte to recognise a repeated request, so its form
// depends only on the record: key order, omissions and escapes are fixed here.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json_strict.h"
#include "core/json_records.h"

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

// The tags (values of "type"), in declaration order.
inline constexpr std::array<std::string_view, 16> kMutationTags = {
    "create_workspace", "reorder_workspaces", "rename_workspace", "delete_workspace", "link",
    "unlink",           "transfer",           "favorite",         "save_web",         "delete_web",
    "revoke_file",      "revoke_root",        "set_paused",       "exclude",          "include",
    "rebuild_search"};
static_assert(kMutationTags.size() == std::variant_size_v<Mutation>);

inline std::string_view mutation_tag(const Mutation& mutation) {
    return kMutationTags[mutation.index()];
}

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

namespace detail {

inline void write_mutation_fields(json::Writer& w, const mutations::CreateWorkspace& m) {
    w.key("name");
    w.text(m.name);
    if (m.resource_ids) {
        w.key("resource_ids");
        w.text_list(*m.resource_ids);
    }
}
inline void write_mutation_fields(json::Writer& w, const mutations::ReorderWorkspaces& m) {
    w.key("ids");
    w.text_list(m.ids);
}
inline void write_mutation_fields(json::Writer& w, const mutations::RenameWorkspace& m) {
    w.key("id");
    w.text(m.id);
    w.key("name");
    w.text(m.name);
}
template <class M>
requires std::is_same_v<M, mutations::DeleteWorkspace> || std::is_same_v<M, mutations::DeleteWeb> ||
    std::is_same_v<M, mutations::RevokeFile> || std::is_same_v<M, mutations::RevokeRoot>
inline void write_mutation_fields(json::Writer& w, const M& m) {
    w.key("id");
    w.text(m.id);
}
template <class M>
requires std::is_same_v<M, mutations::Link> || std::is_same_v<M, mutations::Unlink>
inline void write_mutation_fields(json::Writer& w, const M& m) {
    w.key("workspace_id");
    w.text(m.workspace_id);
    w.key("resource_ids");
    w.text_list(m.resource_ids);
}
inline void write_mutation_fields(json::Writer& w, const mutations::Transfer& m) {
    w.key("source");
    w.text(m.source);
    w.key("target");
    w.text(m.target);
    w.key("resource_ids");
    w.text_list(m.resource_ids);
}
template <class M>
requires std::is_same_v<M, mutations::Favorite> || std::is_same_v<M, mutations::SetPaused>
inline void write_mutation_fields(json::Writer& w, const M& m) {
    w.key("id");
    w.text(m.id);
    w.key("value");
    w.boolean(m.value);
}
inline void write_mutation_fields(json::Writer& w, const mutations::SaveWeb& m) {
    w.key("id");
    w.optional_text(m.id);
    w.key("name");
    w.text(m.name);
    w.key("url");
    w.text(m.url);
    if (m.workspace_id) {
        w.key("workspace_id");
        w.text(*m.workspace_id);
    }
}
template <class M>
requires std::is_same_v<M, mutations::Exclude> || std::is_same_v<M, mutations::Include>
inline void write_mutation_fields(json::Writer& w, const M& m) {
    w.key("root_id");
    w.text(m.root_id);
    w.key("relative_path");
    w.text(m.relative_path);
}
inline void write_mutation_fields(json::Writer& /*w*/, const mutations::RebuildSearch& /*m*/) {}

}  // namespace detail

// Appends the canonical object of `mutation`: "type" first, then the kind's fields in
// declaration order; `resource_ids` of create_workspace and `workspace_id` of save_web are left
// out when absent, `id` of save_web is written as null.
inline void write_mutation(json::Writer& w, const Mutation& mutation) {
    w.begin_object();
    w.key("type");
    w.text(mutation_tag(mutation));
    std::visit([&w](const auto& m) { detail::write_mutation_fields(w, m); }, mutation);
    w.end_object();
}

// The payload text of a mutation, compared byte for byte to recognise a repeated request.
inline std::string serialize_mutation(const Mutation& mutation) {
    std::string out;
    json::Writer w(out);
    write_mutation(w, mutation);
    return out;
}

inline void write_mutation_response(json::Writer& w, const MutationResponse& response) {
    w.begin_object();
    w.key("id");
    w.optional_text(response.id);
    w.key("changed");
    w.count(response.changed);
    w.end_object();
}

// {"id":…,"changed":…}: the reply of `mutate` and the saved result of an operation.
inline std::string serialize_mutation_response(const MutationResponse& response) {
    std::string out;
    json::Writer w(out);
    write_mutation_response(w, response);
    return out;
}

// Reads a saved result back: an object whose `changed` is an unsigned 32-bit integer and whose
// `id` is a text, null or missing (other keys are skipped), or the array of the two values;
// anything else, a repeated key included, gives nullopt.
inline std::optional<MutationResponse> read_saved_mutation_response(std::string_view text) {
    const auto parsed = base::parse_json_strict(text);
    if (!parsed) {
        return std::nullopt;
    }
    const nlohmann::json* id = nullptr;
    const nlohmann::json* changed = nullptr;
    if (parsed->is_array() && parsed->size() == 2) {
        id = &(*parsed)[0];
        changed = &(*parsed)[1];
    } else if (parsed->is_object()) {
        const auto id_it = parsed->find("id");
        const auto changed_it = parsed->find("changed");
        id = id_it != parsed->end() ? &*id_it : nullptr;
        changed = changed_it != parsed->end() ? &*changed_it : nullptr;
    }
    if (changed == nullptr || !changed->is_number_unsigned() ||
        changed->get<uint64_t>() > std::numeric_limits<uint32_t>::max()) {
        return std::nullopt;
    }
    MutationResponse response;
    response.changed = static_cast<uint32_t>(changed->get<uint64_t>());
    if (id != nullptr && id->is_string()) {
        response.id = id->get<std::string>();
    } else if (id != nullptr && !id->is_null()) {
        return std::nullopt;
    }
    return response;
}

}  // namespace ferncrest::core
