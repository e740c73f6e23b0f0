/*
 * Reads a `Mutation` and the request around it from JSON. `ValueReader<Mutation>::read` finds the
 * tag, under "type" in an object or first in an array, and `read_tag` turns it into an index. That
 * index picks a function from one of two tables, one for each form, whose entries are built from
 * the variant's alternatives. The function fills its alternative by the `RecordLayout` and moves
 * it into `out` once the whole read has succeeded. The tag list and the alternatives of `Mutation`
 * must keep the same order, or a tag would be read as another kind.
 */
#include "app/records/mutation_records.h"

#include <array>
#include <utility>

namespace ferncrest::app::records {

namespace m = core::mutations;
using core::Mutation;
using core::MutationRequest;

// The variants' fields; their names stand in the failures as "struct variant Mutation::<Name>".
template <>
struct RecordSpec<m::CreateWorkspace> {
    // The 1 counts the leading fields that must be given, as the 3 in `SaveWeb` does: `name` is
    // needed and `resource_ids` may be left off.
    static constexpr RecordLayout<m::CreateWorkspace, 2> layout = {
        "struct variant Mutation::CreateWorkspace",
        {{field<&m::CreateWorkspace::name>("name"),
          field<&m::CreateWorkspace::resource_ids>("resource_ids")}},
        1,
    };
};
template <>
struct RecordSpec<m::ReorderWorkspaces> {
    // `ids` is a single field, so in the array form the whole list is one element after the tag.
    static constexpr RecordLayout<m::ReorderWorkspaces, 1> layout = {
        "struct variant Mutation::ReorderWorkspaces",
        {{field<&m::ReorderWorkspaces::ids>("ids")}},
    };
};
template <>
struct RecordSpec<m::RenameWorkspace> {
    static constexpr RecordLayout<m::RenameWorkspace, 2> layout = {
        "struct variant Mutation::RenameWorkspace",
        {{field<&m::RenameWorkspace::id>("id"), field<&m::RenameWorkspace::name>("name")}},
    };
};
template <>
struct RecordSpec<m::DeleteWorkspace> {
    // `DeleteWeb`, `RevokeFile` and `RevokeRoot` have this same single field, so the tag alone
    // tells the four apart.
    static constexpr RecordLayout<m::DeleteWorkspace, 1> layout = {
        "struct variant Mutation::DeleteWorkspace",
        {{field<&m::DeleteWorkspace::id>("id")}},
    };
};
template <>
struct RecordSpec<m::Link> {
    static constexpr RecordLayout<m::Link, 2> layout = {
        "struct variant Mutation::Link",
        {{field<&m::Link::workspace_id>("workspace_id"),
          field<&m::Link::resource_ids>("resource_ids")}},
    };
};
template <>
struct RecordSpec<m::Unlink> {
    static constexpr RecordLayout<m::Unlink, 2> layout = {
        "struct variant Mutation::Unlink",
        {{field<&m::Unlink::workspace_id>("workspace_id"),
          field<&m::Unlink::resource_ids>("resource_ids")}},
    };
};
template <>
struct RecordSpec<m::Transfer> {
    // The order here is the order of the elements in the array form: exchanging `source` and
    // `target` would turn such a transfer round.
    static constexpr RecordLayout<m::Transfer, 3> layout = {
        "struct variant Mutation::Transfer",
        {{field<&m::Transfer::source>("source"), field<&m::Transfer::target>("target"),
          field<&m::Transfer::resource_ids>("resource_ids")}},
    };
};
template <>
struct RecordSpec<m::Favorite> {
    static constexpr RecordLayout<m::Favorite, 2> layout = {
        "struct variant Mutation::Favorite",
        {{field<&m::Favorite::id>("id"), field<&m::Favorite::value>("value")}},
    };
};
template <>
struct RecordSpec<m::SaveWeb> {
    // `id` needs its element (null for none); `workspace_id` may be left off.
    static constexpr RecordLayout<m::SaveWeb, 4> layout = {
        "struct variant Mutation::SaveWeb",
        {{field<&m::SaveWeb::id>("id"), field<&m::SaveWeb::name>("name"),
          field<&m::SaveWeb::url>("url"), field<&m::SaveWeb::workspace_id>("workspace_id")}},
        3,
    };
};
template <>
struct RecordSpec<m::DeleteWeb> {
    static constexpr RecordLayout<m::DeleteWeb, 1> layout = {
        "struct variant Mutation::DeleteWeb",
        {{field<&m::DeleteWeb::id>("id")}},
    };
};
template <>
struct RecordSpec<m::RevokeFile> {
    static constexpr RecordLayout<m::RevokeFile, 1> layout = {
        "struct variant Mutation::RevokeFile",
        {{field<&m::RevokeFile::id>("id")}},
    };
};
template <>
struct RecordSpec<m::RevokeRoot> {
    static constexpr RecordLayout<m::RevokeRoot, 1> layout = {
        "struct variant Mutation::RevokeRoot",
        {{field<&m::RevokeRoot::id>("id")}},
    };
};
template <>
struct RecordSpec<m::SetPaused> {
    static constexpr RecordLayout<m::SetPaused, 2> layout = {
        "struct variant Mutation::SetPaused",
        {{field<&m::SetPaused::id>("id"), field<&m::SetPaused::value>("value")}},
    };
};
template <>
struct RecordSpec<m::Exclude> {
    static constexpr RecordLayout<m::Exclude, 2> layout = {
        "struct variant Mutation::Exclude",
        {{field<&m::Exclude::root_id>("root_id"),
          field<&m::Exclude::relative_path>("relative_path")}},
    };
};
template <>
struct RecordSpec<m::Include> {
    static constexpr RecordLayout<m::Include, 2> layout = {
        "struct variant Mutation::Include",
        {{field<&m::Include::root_id>("root_id"),
          field<&m::Include::relative_path>("relative_path")}},
    };
};
template <>
struct RecordSpec<m::RebuildSearch> {
    // The layout is needed even without fields, because both reader templates name
    // `RecordSpec<V>::layout` for every alternative. In the array form the tag alone is the
    // complete value.
    static constexpr RecordLayout<m::RebuildSearch, 0> layout = {
        "struct variant Mutation::RebuildSearch",
        {},
    };
};

namespace {

constexpr std::span<const std::string_view> kTags(core::kMutationTags);

// The tag value: a string naming one of the sixteen kinds.
ReadResult<size_t> read_tag(const Json& tag) {
    // Checked first because `get_ref` to a string throws on a value of another type.
    if (!tag.is_string()) {
        return failed(invalid_type(tag, "variant identifier"));
    }
    const auto& text = tag.get_ref<const std::string&>();
    // A tag must match in full, letter case included; otherwise the failure gets the text and the
    // whole list of names.
    for (size_t i = 0; i < kTags.size(); ++i) {
        if (kTags[i] == text) {
            return i;
        }
    }
    return failed(unknown_variant(text, kTags));
}

// The variant's fields from the object's members; "type" names no field and is skipped.
template <class V>
ReadStatus read_variant_object(const Json& object, Mutation& out) {
    // Filled apart from `out`, so a failure halfway leaves the caller's value as it was.
    V variant{};
    if (auto status = read_object_form(object, variant, RecordSpec<V>::layout); !status) {
        return status;
    }
    out = std::move(variant);
    return {};
}

// The variant's fields from the elements after the tag. Elements beyond the fields read fail
// with "<n> elements in sequence".
template <class V>
ReadStatus read_variant_elements(std::span<const Json> elements, Mutation& out) {
    V variant{};
    auto taken = read_array_elements(elements, variant, RecordSpec<V>::layout);
    if (!taken) {
        return failed(std::move(taken).error());
    }
    // `taken` is the number of elements the layout used. With `DeleteWorkspace` and two elements
    // after the tag, `taken` is 1, so the failure gives length 2 and expects "1 element in
    // sequence"; the tag is not counted.
    if (elements.size() > *taken) {
        const std::string expected =
            std::to_string(*taken) + (*taken == 1 ? " element" : " elements") + " in sequence";
        return failed(invalid_length(elements.size(), expected));
    }
    out = std::move(variant);
    return {};
}

using ObjectReader = ReadStatus (*)(const Json&, Mutation&);
using ElementsReader = ReadStatus (*)(std::span<const Json>, Mutation&);

// Entry `I` is the reader for alternative `I` of `Mutation`, so the table grows with the variant.
// A new alternative also needs its tag at the same index and a `RecordSpec` above.
template <size_t... I>
constexpr std::array<ObjectReader, sizeof...(I)> object_readers(std::index_sequence<I...>) {
    return {&read_variant_object<std::variant_alternative_t<I, Mutation>>...};
}
template <size_t... I>
constexpr std::array<ElementsReader, sizeof...(I)> elements_readers(std::index_sequence<I...>) {
    return {&read_variant_elements<std::variant_alternative_t<I, Mutation>>...};
}

// Indexed without a bounds check, so `kTags` must not have more names than the variant has
// alternatives.
constexpr auto kObjectReaders =
    object_readers(std::make_index_sequence<std::variant_size_v<Mutation>>());
constexpr auto kElementsReaders =
    elements_readers(std::make_index_sequence<std::variant_size_v<Mutation>>());

}  // namespace

ReadStatus ValueReader<Mutation>::read(const Json& value, Mutation& out) {
    if (value.is_object()) {
        const auto tag = value.find("type");
        if (tag == value.end()) {
            return failed(missing_field("type"));
        }
        auto index = read_tag(*tag);
        if (!index) {
            return failed(std::move(index).error());
        }
        return kObjectReaders[*index](value, out);
    }
    if (value.is_array()) {
        const auto& elements = value.get_ref<const Json::array_t&>();
        // Also keeps `front()` and `subspan(1)` valid below, since both need at least one element.
        if (elements.empty()) {
            return failed(missing_field("type"));
        }
        auto index = read_tag(elements.front());
        if (!index) {
            return failed(std::move(index).error());
        }
        return kElementsReaders[*index](std::span<const Json>(elements).subspan(1), out);
    }
    // Null, numbers, booleans and bare strings end here, so even `RebuildSearch`, which has no
    // fields, needs its tag inside an object or array.
    return failed(invalid_type(value, "internally tagged enum Mutation"));
}

// `constinit` makes the compiler reject a layout that would need dynamic initialisation, so static
// objects in other files can use it whatever their order.
constinit const RecordLayout<MutationRequest, 2> RecordSpec<MutationRequest>::layout = {
    "struct MutationRequest",
    {{
        field<&MutationRequest::operation_id>("operation_id"),
        field<&MutationRequest::mutation>("mutation"),
    }},
};

ReadResult<MutationRequest> read_mutation_request(const Json& value) {
    return read_as<MutationRequest>(value);
}

ReadResult<Mutation> read_mutation(const Json& value) {
    return read_as<Mutation>(value);
}

}  // namespace ferncrest::app::records
