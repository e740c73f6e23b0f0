// Reading and writing records by their field tables (core/records/field_table.h).
//
// Reading a parsed JSON value:
// - A record has an object form (entries visited in ascending byte order of their keys, keys that
//   name no field skipped unseen, a field met twice refused, the first missing required field in
//   declaration order reported after the last entry) and an array form (element i is field i;
//   trailing optional fields may be left off where the record allows it; extra elements refused).
// - Field types: text, bool, u8, u32, f64, optional X (null is none), list of X, nested records,
//   enums (a string or a single-key object whose value is null).
// - A failure ends the read at once; the caller gets no part of the record.
//
// Writing: "{", every field in declaration order as key and value, "}", compact, by the one
// compact writer (base/json_write.h); an optional field that is none is written as null or left
// out with its key, as its table says.
//
//     ReadResult<core::ResourceQuery> query = read_as<core::ResourceQuery>(value);
//     std::string text = write_json(page);          // the whole compact text
//     write_value(w, page.items);                    // appended to a writer
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/json_write.h"
#include "core/records/field_table.h"

namespace ferncrest::records {

// ---- Failure messages (the platform's standard wording) ----------------------------------

// "missing field `name`"
ReadError missing_field(std::string_view field);
// "duplicate field `name`"
ReadError duplicate_field(std::string_view field);
// "unknown variant `x`, expected `a` or `b`" / "..., expected one of `a`, `b`, `c`"
ReadError unknown_variant(std::string_view text, std::span<const std::string_view> names);
// "invalid type: <what was found>, expected <expected>"
ReadError invalid_type(const Json& found, std::string_view expected);
// "invalid value: <unexpected>, expected <expected>"
ReadError invalid_value(std::string_view unexpected, std::string_view expected);
// "invalid length <n>, expected <expected>"
ReadError invalid_length(size_t length, std::string_view expected);
// "<name> with <n> elements" ("element" for one).
std::string length_expectation(std::string_view name, size_t field_count);

// How a failure names a JSON value: "null", "boolean `true`", "integer `5`", "floating point
// `1.5`", "string \"x\"", "sequence", "map".
std::string describe_value(const Json& value);
// `text` in double quotes with the platform's debug escapes (\", \\, \t, \r, \n, \0, and
// \u{…} for control, format, separator, private-use, unassigned and combining characters).
std::string debug_quoted(std::string_view text);

// ---- Scalars -------------------------------------------------------------------------------

template <>
struct Codec<std::string> {
    static ReadStatus read(const Json& value, std::string& out);
    static void write(Writer& w, const std::string& value) { w.text(value); }
};
template <>
struct Codec<bool> {
    static ReadStatus read(const Json& value, bool& out);
    static void write(Writer& w, bool value) { w.boolean(value); }
};
template <>
struct Codec<uint8_t> {
    static ReadStatus read(const Json& value, uint8_t& out);
    static void write(Writer& w, uint8_t value) { w.count(value); }
};
template <>
struct Codec<uint32_t> {
    static ReadStatus read(const Json& value, uint32_t& out);
    static void write(Writer& w, uint32_t value) { w.count(value); }
};
template <>
struct Codec<double> {
    static ReadStatus read(const Json& value, double& out);
    static void write(Writer& w, double value) { w.real(value); }
};

// ---- Optionals and lists -------------------------------------------------------------------

// Null reads as none; none is written as null (a field whose table says so leaves out its key).
template <class T>
struct Codec<std::optional<T>> {
    static ReadStatus read(const Json& value, std::optional<T>& out) {
        if (value.is_null()) {
            out.reset();
            return {};
        }
        T inner{};
        FC_TRY_VOID(Codec<T>::read(value, inner));
        out = std::move(inner);
        return {};
    }
    static void write(Writer& w, const std::optional<T>& value) {
        if (value) {
            Codec<T>::write(w, *value);
        } else {
            w.null();
        }
    }
};

template <class T>
struct Codec<std::vector<T>> {
    static ReadStatus read(const Json& value, std::vector<T>& out) {
        if (!value.is_array()) {
            return failed(invalid_type(value, "a sequence"));
        }
        out.clear();
        out.reserve(value.size());
        for (const Json& element : value) {
            T item{};
            FC_TRY_VOID(Codec<T>::read(element, item));
            out.push_back(std::move(item));
        }
        return {};
    }
    static void write(Writer& w, const std::vector<T>& values) {
        w.begin_array();
        for (const T& value : values) {
            Codec<T>::write(w, value);
        }
        w.end_array();
    }
};

// ---- Enums ---------------------------------------------------------------------------------

// Reads a data-less enum by its variant names: the name as a string, or an object with exactly
// that one key and the value null. Gives the variant's index.
ReadResult<size_t> read_enum_variant(const Json& value, std::span<const std::string_view> names);

template <class E>
requires std::is_enum_v<E>
struct Codec<E> {
    static ReadStatus read(const Json& value, E& out) {
        FC_TRY(const size_t index, read_enum_variant(value, EnumTable<E>::names));
        out = static_cast<E>(index);
        return {};
    }
    static void write(Writer& w, E value) { w.text(enum_name(value)); }
    static std::string_view enum_name(E value) {
        return EnumTable<E>::names[static_cast<size_t>(value)];
    }
};

// ---- Field tables ----------------------------------------------------------------------------

namespace detail {
template <class M>
struct MemberOf;
template <class C, class T>
struct MemberOf<T C::*> {
    using Record = C;
    using Type = T;
};
template <auto Member>
using RecordOf = typename MemberOf<decltype(Member)>::Record;
template <auto Member>
using TypeOf = typename MemberOf<decltype(Member)>::Type;

template <class T>
inline constexpr bool kIsOptional = false;
template <class T>
inline constexpr bool kIsOptional<std::optional<T>> = true;

template <auto Member>
ReadStatus read_member(const Json& value, RecordOf<Member>& record) {
    return Codec<TypeOf<Member>>::read(value, record.*Member);
}
template <auto Member>
void write_member(Writer& w, const RecordOf<Member>& record) {
    Codec<TypeOf<Member>>::write(w, record.*Member);
}
template <auto Member>
bool member_holds_value(const RecordOf<Member>& record) {
    if constexpr (kIsOptional<TypeOf<Member>>) {
        return (record.*Member).has_value();
    } else {
        (void)record;
        return true;
    }
}
}  // namespace detail

// The field of `Member` under `key`. By default a std::optional member is optional and written
// as null when none, any other member required; `A` says otherwise (left_out for an optional
// member, kept_default for another).
template <auto Member, Absent A = detail::kIsOptional<detail::TypeOf<Member>> ? Absent::written_null
                                                                              : Absent::refused>
constexpr Field<detail::RecordOf<Member>> field(std::string_view key) {
    static_assert(detail::kIsOptional<detail::TypeOf<Member>> ==
                      (A == Absent::written_null || A == Absent::left_out),
                  "only a std::optional member may be none, and it can't be required");
    return {key, A, &detail::read_member<Member>, &detail::write_member<Member>,
            &detail::member_holds_value<Member>};
}

// ---- Reading records -------------------------------------------------------------------------

// Collects the entries of one object into a record: matches keys, refuses repeats, reads
// values, and reports the first missing required field at the end.
template <class R>
class ObjectFormReader {
  public:
    ObjectFormReader(R& record, std::span<const Field<R>> fields)
        : record_(record), fields_(fields) {}

    ReadStatus entry(std::string_view key, const Json& value) {
        for (size_t i = 0; i < fields_.size(); ++i) {
            if (fields_[i].key != key) {
                continue;
            }
            const uint64_t bit = uint64_t{1} << i;
            if ((seen_ & bit) != 0) {
                return failed(duplicate_field(key));
            }
            seen_ |= bit;
            return fields_[i].read(value, record_);
        }
        return {};  // a key that names no field: its value is not looked at
    }

    ReadStatus finish() const {
        for (size_t i = 0; i < fields_.size(); ++i) {
            if (fields_[i].required() && (seen_ & (uint64_t{1} << i)) == 0) {
                return failed(missing_field(fields_[i].key));
            }
        }
        return {};
    }

  private:
    R& record_;
    std::span<const Field<R>> fields_;
    uint64_t seen_ = 0;
};

// Reads the entries of a parsed object (they come in ascending byte order of their keys).
template <class R, size_t N>
ReadStatus read_object_form(const Json& object, R& record, const FieldTable<R, N>& table) {
    static_assert(N <= 64);
    ObjectFormReader<R> reader(record, table.fields);
    for (const auto& [key, value] : object.get_ref<const Json::object_t&>()) {
        FC_TRY_VOID(reader.entry(key, value));
    }
    return reader.finish();
}

// Reads fields from `elements` in declaration order; gives how many elements it took. An array
// that ends before `min_elements` fails with the invalid-length failure; extra elements are the
// caller's affair.
template <class R, size_t N>
ReadResult<size_t> read_array_elements(std::span<const Json> elements, R& record,
                                       const FieldTable<R, N>& table) {
    for (size_t i = 0; i < N; ++i) {
        if (i >= elements.size()) {
            if (i >= table.min_elements) {
                return i;
            }
            return failed(invalid_length(i, length_expectation(table.name, N)));
        }
        FC_TRY_VOID(table.fields[i].read(elements[i], record));
    }
    return N;
}

template <class R, size_t N>
ReadStatus read_record(const Json& value, R& record, const FieldTable<R, N>& table) {
    if (value.is_object()) {
        return read_object_form(value, record, table);
    }
    if (!value.is_array()) {
        return failed(invalid_type(value, table.name));
    }
    const auto& elements = value.get_ref<const Json::array_t&>();
    FC_TRY(const size_t taken, read_array_elements(std::span<const Json>(elements), record, table));
    if (elements.size() > taken) {
        return failed(invalid_length(elements.size(), "fewer elements in array"));
    }
    return {};
}

// ---- Writing records -------------------------------------------------------------------------

// Appends the keys and values of `record` in declaration order, without the braces.
template <class R, size_t N>
void write_fields(Writer& w, const R& record, const FieldTable<R, N>& table) {
    for (const Field<R>& f : table.fields) {
        if (f.absent == Absent::left_out && !f.holds_value(record)) {
            continue;
        }
        w.key(f.key);
        f.write(w, record);
    }
}

template <class R, size_t N>
void write_record(Writer& w, const R& record, const FieldTable<R, N>& table) {
    w.begin_object();
    write_fields(w, record, table);
    w.end_object();
}

// The codec of every record that has a RecordTable.
template <class T>
struct Codec {
    static ReadStatus read(const Json& value, T& out) {
        return read_record(value, out, RecordTable<T>::table);
    }
    static void write(Writer& w, const T& record) {
        write_record(w, record, RecordTable<T>::table);
    }
};

// ---- Entry points ----------------------------------------------------------------------------

// Reads a whole value of type T, or gives the failure.
template <class T>
ReadResult<T> read_as(const Json& value) {
    T out{};
    FC_TRY_VOID(Codec<T>::read(value, out));
    return out;
}

// Appends `value` to the writer's text.
template <class T>
void write_value(Writer& w, const T& value) {
    Codec<T>::write(w, value);
}

// The compact JSON text of `value`; `reserve` is a hint for the text's length.
template <class T>
std::string write_json(const T& value, size_t reserve = 0) {
    std::string out;
    out.reserve(reserve);
    Writer w(out);
    Codec<T>::write(w, value);
    return out;
}

// ---- Reading straight from JSON text ------------------------------------------------------

// One JSON text parsed for a record reader. When it is an object, `members` holds its members as
// the text has them, a repeated key kept every time, ordered by key bytes (repeats in text
// order), so that the reader meets a repeated field and refuses it; otherwise `value` is the
// whole value.
struct ParsedText {  // NOLINT(bugprone-exception-escape): nlohmann::json members
    bool is_object = false;
    std::vector<std::pair<std::string, Json>> members;
    Json value;
};

// Parses exactly one JSON value (white space around it allowed); a text that is not JSON fails
// with the parser's message.
ReadResult<ParsedText> parse_record_text(std::string_view text);

// Reads a record from JSON text directly, where a repeated field is refused with the
// duplicate-field failure (a parsed value keeps one member per key and cannot tell).
template <class T>
ReadResult<T> read_record_text(std::string_view text) {
    FC_TRY(const ParsedText parsed, parse_record_text(text));
    if (!parsed.is_object) {
        return read_as<T>(parsed.value);
    }
    T record{};
    ObjectFormReader<T> reader(record, RecordTable<T>::table.fields);
    for (const auto& [key, value] : parsed.members) {
        FC_TRY_VOID(reader.entry(key, value));
    }
    FC_TRY_VOID(reader.finish());
    return record;
}

}  // namespace ferncrest::records
