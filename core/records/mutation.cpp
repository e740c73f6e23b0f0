/*
 * Reads and writes the library's change requests. A reader looks up the tag's place in
 * kMutationTags and uses that number to pick a function from one of two arrays, built at compile
 * time with one entry per alternative of Mutation; the function fills that alternative by its
 * RecordTable. Writing goes the other way, from the alternative's index to the tag and then the
 * fields. Tags and alternatives share one order, so a new kind needs both at the same place, and a
 * RecordTable above the readers.
 */
#include "core/records/mutation.h"

#include <array>
#include <utility>

#include "core/records/codec.h"

namespace ferncrest::records {

namespace m = core::mutations;
using core::Mutation;
using core::MutationRequest;
using core::MutationResponse;

// The variants' fields; their names stand in the failures as "struct variant Mutation::<Name>".
template <>
struct RecordTable<m::CreateWorkspace> {
    // The closing 1 is the number of elements the array form must have after the tag: name is
    // required, resource_ids may be missing. So ["create_workspace","A"] reads as a workspace with
    // no resource ids.
    static constexpr FieldTable<m::CreateWorkspace, 2> table = {
        "struct variant Mutation::CreateWorkspace",
        {{field<&m::CreateWorkspace::name>("name"),
          field<&m::CreateWorkspace::resource_ids, Absent::left_out>("resource_ids")}},
        1,
    };
};
template <>
struct RecordTable<m::ReorderWorkspaces> {
    static constexpr FieldTable<m::ReorderWorkspaces, 1> table = {
        "struct variant Mutation::ReorderWorkspaces",
        {{field<&m::ReorderWorkspaces::ids>("ids")}},
    };
};
template <>
struct RecordTable<m::RenameWorkspace> {
    static constexpr FieldTable<m::RenameWorkspace, 2> table = {
        "struct variant Mutation::RenameWorkspace",
        {{field<&m::RenameWorkspace::id>("id"), field<&m::RenameWorkspace::name>("name")}},
    };
};
template <>
struct RecordTable<m::DeleteWorkspace> {
    static constexpr FieldTable<m::DeleteWorkspace, 1> table = {
        "struct variant Mutation::DeleteWorkspace",
        {{field<&m::DeleteWorkspace::id>("id")}},
    };
};
template <>
struct RecordTable<m::Link> {
    static constexpr FieldTable<m::Link, 2> table = {
        "struct variant Mutation::Link",
        {{field<&m::Link::workspace_id>("workspace_id"),
          field<&m::Link::resource_ids>("resource_ids")}},
    };
};
template <>
struct RecordTable<m::Unlink> {
    // The same keys and types as Link, so only the tag tells the two requests apart.
    static constexpr FieldTable<m::Unlink, 2> table = {
        "struct variant Mutation::Unlink",
        {{field<&m::Unlink::workspace_id>("workspace_id"),
          field<&m::Unlink::resource_ids>("resource_ids")}},
    };
};
template <>
struct RecordTable<m::Transfer> {
    // Both source and target are strings, so an array with the two swapped would read without a
    // failure.
    static constexpr FieldTable<m::Transfer, 3> table = {
        "struct variant Mutation::Transfer",
        {{field<&m::Transfer::source>("source"), field<&m::Transfer::target>("target"),
          field<&m::Transfer::resource_ids>("resource_ids")}},
    };
};
template <>
struct RecordTable<m::Favorite> {
    static constexpr FieldTable<m::Favorite, 2> table = {
        "struct variant Mutation::Favorite",
        {{field<&m::Favorite::id>("id"), field<&m::Favorite::value>("value")}},
    };
};
template <>
struct RecordTable<m::SaveWeb> {
    // `id` needs its element (null for none); `workspace_id` may be left off.
    static constexpr FieldTable<m::SaveWeb, 4> table = {
        "struct variant Mutation::SaveWeb",
        {{field<&m::SaveWeb::id>("id"), field<&m::SaveWeb::name>("name"),
          field<&m::SaveWeb::url>("url"),
          field<&m::SaveWeb::workspace_id, Absent::left_out>("workspace_id")}},
        3,
    };
};
template <>
struct RecordTable<m::DeleteWeb> {
    static constexpr FieldTable<m::DeleteWeb, 1> table = {
        "struct variant Mutation::DeleteWeb",
        {{field<&m::DeleteWeb::id>("id")}},
    };
};
template <>
struct RecordTable<m::RevokeFile> {
    static constexpr FieldTable<m::RevokeFile, 1> table = {
        "struct variant Mutation::RevokeFile",
        {{field<&m::RevokeFile::id>("id")}},
    };
};
template <>
struct RecordTable<m::RevokeRoot> {
    static constexpr FieldTable<m::RevokeRoot, 1> table = {
        "struct variant Mutation::RevokeRoot",
        {{field<&m::RevokeRoot::id>("id")}},
    };
};
template <>
struct RecordTable<m::SetPaused> {
    static constexpr FieldTable<m::SetPaused, 2> table = {
        "struct variant Mutation::SetPaused",
        {{field<&m::SetPaused::id>("id"), field<&m::SetPaused::value>("value")}},
    };
};
template <>
struct RecordTable<m::Exclude> {
    static constexpr FieldTable<m::Exclude, 2> table = {
        "struct variant Mutation::Exclude",
        {{field<&m::Exclude::root_id>("root_id"),
          field<&m::Exclude::relative_path>("relative_path")}},
    };
};
template <>
struct RecordTable<m::Include> {
    static constexpr FieldTable<m::Include, 2> table = {
        "struct variant Mutation::Include",
        {{field<&m::Include::root_id>("root_id"),
          field<&m::Include::relative_path>("relative_path")}},
    };
};
template <>
struct RecordTable<m::RebuildSearch> {
    // No fields: the object form needs only "type", and the array form is the tag alone.
    static constexpr FieldTable<m::RebuildSearch, 0> table = {
        "struct variant Mutation::RebuildSearch",
        {},
    };
};

namespace {

// The place of a tag in this list is the index of its alternative. The static_assert in the header
// compares only the counts, so two swapped tags would still compile and each be read as the
// other's kind.
constexpr std::span<const std::string_view> kTags(kMutationTags);

// The tag value: a string naming one of the sixteen kinds.
ReadResult<size_t> read_tag(const Json& tag) {
    if (!tag.is_string()) {
        return failed(invalid_type(tag, "variant identifier"));
    }
    const auto& text = tag.get_ref<const std::string&>();
    for (size_t i = 0; i < kTags.size(); ++i) {
        // An exact comparison, so case matters; "link" is found at 4, the index of m::Link.
        if (kTags[i] == text) {
            return i;
        }
    }
    return failed(unknown_variant(text, kTags));
}

// The variant's fields from the object's members; "type" names no field and is skipped.
template <class V>
ReadStatus read_variant_object(const Json& object, Mutation& out) {
    // Filled as a local first, so a failure halfway leaves `out` as it was. Fields that may be
    // left off keep the defaults they get here.
    V variant{};
    FC_TRY_VOID(read_object_form(object, variant, RecordTable<V>::table));
    out = std::move(variant);
    return {};
}

// The variant's fields from the elements after the tag. Elements beyond the fields read fail
// with "<n> elements in sequence".
template <class V>
ReadStatus read_variant_elements(std::span<const Json> elements, Mutation& out) {
    V variant{};
    FC_TRY(const size_t taken, read_array_elements(elements, variant, RecordTable<V>::table));
    // The tag is already cut off, so the counts leave it out: ["delete_workspace","a","b"] has a
    // size of 2 against 1 taken, and the failure is built from 2 and "1 element in sequence".
    if (elements.size() > taken) {
        const std::string expected =
            std::to_string(taken) + (taken == 1 ? " element" : " elements") + " in sequence";
        return failed(invalid_length(elements.size(), expected));
    }
    out = std::move(variant);
    return {};
}

using ObjectReader = ReadStatus (*)(const Json&, Mutation&);
using ElementsReader = ReadStatus (*)(std::span<const Json>, Mutation&);

template <size_t... I>
constexpr std::array<ObjectReader, sizeof...(I)> object_readers(std::index_sequence<I...>) {
    return {&read_variant_object<std::variant_alternative_t<I, Mutation>>...};
}
template <size_t... I>
constexpr std::array<ElementsReader, sizeof...(I)> elements_readers(std::index_sequence<I...>) {
    return {&read_variant_elements<std::variant_alternative_t<I, Mutation>>...};
}

constexpr auto kObjectReaders =
    object_readers(std::make_index_sequence<std::variant_size_v<Mutation>>());
constexpr auto kElementsReaders =
    elements_readers(std::make_index_sequence<std::variant_size_v<Mutation>>());

}  // namespace

ReadStatus Codec<Mutation>::read(const Json& value, Mutation& out) {
    if (value.is_object()) {
        const auto tag = value.find("type");
        if (tag == value.end()) {
            return failed(missing_field("type"));
        }
        // An unknown tag returns here, so the index used below is less than 16 and stays inside
        // the array.
        FC_TRY(const size_t index, read_tag(*tag));
        return kObjectReaders[index](value, out);
    }
    if (value.is_array()) {
        const auto& elements = value.get_ref<const Json::array_t&>();
        // This check must come before front() and subspan(1), which both need at least one
        // element. An empty array fails just as an object without "type" does.
        if (elements.empty()) {
            return failed(missing_field("type"));
        }
        FC_TRY(const size_t index, read_tag(elements.front()));
        return kElementsReaders[index](std::span<const Json>(elements).subspan(1), out);
    }
    return failed(invalid_type(value, "internally tagged enum Mutation"));
}

void Codec<Mutation>::write(Writer& w, const Mutation& mutation) {
    w.begin_object();
    w.key("type");
    // The tag and the fields have a fixed order because the text is compared byte for byte:
    // m::Favorite with the id "a" and the value true gives
    // {"type":"favorite","id":"a","value":true}.
    w.text(mutation_tag(mutation));
    std::visit(
        [&w](const auto& variant) {
            // The visitor receives a const reference; decay_t strips it to the plain type that
            // RecordTable is specialised for.
            write_fields(w, variant, RecordTable<std::decay_t<decltype(variant)>>::table);
        },
        mutation);
    w.end_object();
}

// The mutation member goes through Codec<Mutation>, so its tagged form nests inside this record
// and its failures come out of the same readers.
constinit const FieldTable<MutationRequest, 2> RecordTable<MutationRequest>::table = {
    "struct MutationRequest",
    {{
        field<&MutationRequest::operation_id>("operation_id"),
        field<&MutationRequest::mutation>("mutation"),
    }},
};

constinit const FieldTable<MutationResponse, 2> RecordTable<MutationResponse>::table = {
    "struct MutationResponse",
    {{
        field<&MutationResponse::id>("id"),
        field<&MutationResponse::changed>("changed"),
    }},
};

ReadResult<MutationRequest> read_mutation_request(const Json& value) {
    return read_as<MutationRequest>(value);
}

ReadResult<Mutation> read_mutation(const Json& value) {
    return read_as<Mutation>(value);
}

// The text holds no operation id, so equal mutations sent under different ids give the same text.
std::string serialize_mutation(const Mutation& mutation) {
    return write_json(mutation);
}

std::string serialize_mutation_response(const MutationResponse& response) {
    return write_json(response);
}

// Starts from text instead of a parsed value, but uses the same table as
// serialize_mutation_response, so a renamed key would no longer match results saved before.
ReadResult<MutationResponse> read_saved_mutation_response(std::string_view text) {
    return read_record_text<MutationResponse>(text);
}

}  // namespace ferncrest::records
