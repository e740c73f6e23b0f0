// How a record declares its JSON form: one field table per record, in declaration order, that
// drives both its reader and its writer (core/records/codec.h). This header is what a record's
// own header needs; it stays light (no JSON parser) so that the core can include the records.
//
// A record R declares its table in its header:
//
//     template <>
//     struct RecordTable<core::ResourceQuery> {
//         static const FieldTable<core::ResourceQuery, 4> table;
//     };
//
// and defines it in its source file, with field<>() from codec.h:
//
//     constinit const FieldTable<ResourceQuery, 4> RecordTable<ResourceQuery>::table = {
//         "struct ResourceQuery",
//         {{
//             field<&ResourceQuery::workspace_id>("workspace_id"),  // optional: null when none
//             field<&ResourceQuery::kind>("kind"),                  // required
//             ...
//         }},
//     };
//
// An enum E declares its variant names in EnumTable<E>.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <utility>

#include "base/expected.h"

namespace ferncrest::base::json {
class Writer;
}

namespace ferncrest::records {

using Json = nlohmann::json;
using base::json::Writer;

// A reader failure: the plain message that the command layer hands back.
struct ReadError {
    std::string message;
    bool operator==(const ReadError&) const = default;
};

template <class T>
using ReadResult = Expected<T, ReadError>;
using ReadStatus = Expected<void, ReadError>;

inline Unexpected<ReadError> failed(ReadError error) {
    return {std::move(error)};
}

// What a field's reader does with a missing key and its writer with a field that holds nothing.
enum class Absent : uint8_t {
    refused,       // required: a missing key fails with "missing field"; always written
    written_null,  // optional: a missing key or null reads as none; none is written as null
    left_out,      // optional: a missing key or null reads as none; none is written without key
    kept_default,  // a missing key keeps the member's default value; always written
};

// One field of record R: its key and how its member is read and written.
template <class R>
struct Field {
    std::string_view key;
    Absent absent;
    ReadStatus (*read)(const Json& value, R& record);
    void (*write)(Writer& w, const R& record);  // the value only, not the key
    bool (*holds_value)(const R& record);       // false: an optional member that is none

    constexpr bool required() const { return absent == Absent::refused; }
};

// A record's fields in declaration order, which is the order of its array form, the order in
// which missing fields are reported and the order in which its keys are written. `name` is the
// expected text of an invalid-type failure ("struct SearchRequest"); the array form needs at
// least `min_elements` elements (the fields past it are optional and may be left off), and the
// full count stands in the invalid-length text.
template <class R, size_t N>
struct FieldTable {
    std::string_view name;
    std::array<Field<R>, N> fields;
    size_t min_elements = N;
};

// RecordTable<R>::table is R's FieldTable; specialised in each record's header.
template <class R>
struct RecordTable;

// EnumTable<E>::names are the variant names of a data-less enum, indexed by the enum's value;
// specialised in the enum's header.
template <class E>
struct EnumTable;

// Codec<T>::read(value, out) and Codec<T>::write(w, value) for one value type. Records with a
// RecordTable, enums with an EnumTable, texts, numbers, optionals and lists have theirs in
// codec.h; a record with a JSON form of its own (the tagged Mutation) specialises it.
template <class T>
struct Codec;

}  // namespace ferncrest::records
