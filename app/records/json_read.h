// The one reading framework of the command records: how a parsed JSON value becomes a record or
// a reader failure with the platform's standard message.
//
// - A record has an object form (entries visited in ascending byte order of their keys, keys that
//   name no field skipped unseen, a field met twice refused, the first missing required field in
//   declaration order reported after the last entry) and an array form (element i is field i;
//   trailing optional fields may be left off where the record allows it; extra elements refused).
// - Field types: text, bool, u8, u32, f64, optional X (null is none), list of X, nested records,
//   enums (a string or a single-key object whose value is null).
// - A failure ends the read at once; the caller gets no part of the record.
#pragma once

#include <array>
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

#include "base/expected.h"

namespace ferncrest::app::records {

using Json = nlohmann::json;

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

// How a failure names a JSON value: "null", "boolean `true`", "integer `5`", "floating point
// `1.5`", "string \"x\"", "sequence", "map".
std::string describe_value(const Json& value);
// `text` in double quotes with the platform's debug escapes (\", \\, \t, \r, \n, \0, and
// \u{…} for control, format, separator, private-use, unassigned and combining characters).
std::string debug_quoted(std::string_view text);

// ---- Value readers -------------------------------------------------------------------------

// ValueReader<T>::read(value, out) reads one value of type T. Records get theirs from
// RecordSpec<T> (below); enums and the tagged union specialise it.
template <class T>
struct ValueReader;

template <class T>
ReadStatus read_value(const Json& value, T& out) {
    return ValueReader<T>::read(value, out);
}

template <>
struct ValueReader<std::string> {
    static ReadStatus read(const Json& value, std::string& out);
};
template <>
struct ValueReader<bool> {
    static ReadStatus read(const Json& value, bool& out);
};
template <>
struct ValueReader<uint8_t> {
    static ReadStatus read(const Json& value, uint8_t& out);
};
template <>
struct ValueReader<uint32_t> {
    static ReadStatus read(const Json& value, uint32_t& out);
};
template <>
struct ValueReader<double> {
    static ReadStatus read(const Json& value, double& out);
};

template <class T>
struct ValueReader<std::optional<T>> {
    static ReadStatus read(const Json& value, std::optional<T>& out) {
        if (value.is_null()) {
            out.reset();
            return {};
        }
        T inner{};
        if (auto status = read_value(value, inner); !status) {
            return status;
        }
        out = std::move(inner);
        return {};
    }
};

template <class T>
struct ValueReader<std::vector<T>> {
    static ReadStatus read(const Json& value, std::vector<T>& out) {
        if (!value.is_array()) {
            return failed(invalid_type(value, "a sequence"));
        }
        out.clear();
        out.reserve(value.size());
        for (const Json& element : value) {
            T item{};
            if (auto status = read_value(element, item); !status) {
                return status;
            }
            out.push_back(std::move(item));
        }
        return {};
    }
};

// ---- Records ---------------------------------------------------------------------------------

template <class R>
struct FieldSpec {
    std::string_view key;
    bool required;  // false for optional fields: missing gives none
    ReadStatus (*read)(const Json& value, R& record);
};

namespace detail {
template <class M>
struct MemberOf;
template <class C, class T>
struct MemberOf<T C::*> {
    using Record = C;
    using Type = T;
};
template <class T>
inline constexpr bool kIsOptional = false;
template <class T>
inline constexpr bool kIsOptional<std::optional<T>> = true;

template <auto Member>
ReadStatus read_member(const Json& value, typename MemberOf<decltype(Member)>::Record& record) {
    return read_value(value, record.*Member);
}
}  // namespace detail

// The field of `Member` under `key`; required unless the member is optional.
template <auto Member>
constexpr FieldSpec<typename detail::MemberOf<decltype(Member)>::Record> field(
    std::string_view key) {
    using Type = typename detail::MemberOf<decltype(Member)>::Type;
    return {key, !detail::kIsOptional<Type>, &detail::read_member<Member>};
}

// A record's fields in declaration order. `name` is the expected text of an invalid-type failure
// ("struct SearchRequest"); the array form needs at least `min_elements` elements (fields past it
// are optional and may be left off) and the full count stands in the invalid-length text.
template <class R, size_t N>
struct RecordLayout {
    std::string_view name;
    std::array<FieldSpec<R>, N> fields;
    size_t min_elements = N;
};

// RecordSpec<R>::layout is R's RecordLayout; specialised next to each record's reader.
template <class R>
struct RecordSpec;

// "<name> with <n> elements" ("element" for one).
std::string length_expectation(std::string_view name, size_t field_count);

// Collects the entries of one object into a record: matches keys, refuses repeats, reads
// values, and reports the first missing required field at the end.
template <class R>
class ObjectFormReader {
  public:
    ObjectFormReader(R& record, std::span<const FieldSpec<R>> fields)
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
            if (fields_[i].required && (seen_ & (uint64_t{1} << i)) == 0) {
                return failed(missing_field(fields_[i].key));
            }
        }
        return {};
    }

  private:
    R& record_;
    std::span<const FieldSpec<R>> fields_;
    uint64_t seen_ = 0;
};

// Reads the entries of a parsed object (they come in ascending byte order of their keys).
template <class R, size_t N>
ReadStatus read_object_form(const Json& object, R& record, const RecordLayout<R, N>& layout) {
    static_assert(N <= 64);
    ObjectFormReader<R> reader(record, layout.fields);
    for (const auto& [key, value] : object.get_ref<const Json::object_t&>()) {
        if (auto status = reader.entry(key, value); !status) {
            return status;
        }
    }
    return reader.finish();
}

// Reads fields from `elements` in declaration order; gives how many elements it took. An array
// that ends before `min_elements` fails with the invalid-length failure; extra elements are the
// caller's affair.
template <class R, size_t N>
ReadResult<size_t> read_array_elements(std::span<const Json> elements, R& record,
                                       const RecordLayout<R, N>& layout) {
    for (size_t i = 0; i < N; ++i) {
        if (i >= elements.size()) {
            if (i >= layout.min_elements) {
                return i;
            }
            return failed(invalid_length(i, length_expectation(layout.name, N)));
        }
        if (auto status = layout.fields[i].read(elements[i], record); !status) {
            return failed(std::move(status).error());
        }
    }
    return N;
}

template <class R, size_t N>
ReadStatus read_record(const Json& value, R& record, const RecordLayout<R, N>& layout) {
    if (value.is_object()) {
        return read_object_form(value, record, layout);
    }
    if (!value.is_array()) {
        return failed(invalid_type(value, layout.name));
    }
    const auto& elements = value.get_ref<const Json::array_t&>();
    auto taken = read_array_elements(std::span<const Json>(elements), record, layout);
    if (!taken) {
        return failed(std::move(taken).error());
    }
    if (elements.size() > *taken) {
        return failed(invalid_length(elements.size(), "fewer elements in array"));
    }
    return {};
}

// The reader of every record that has a RecordSpec.
template <class T>
struct ValueReader {
    static ReadStatus read(const Json& value, T& out) {
        return read_record(value, out, RecordSpec<T>::layout);
    }
};

// Reads a whole record, or gives the failure.
template <class T>
ReadResult<T> read_as(const Json& value) {
    T record{};
    if (auto status = read_value(value, record); !status) {
        return failed(std::move(status).error());
    }
    return record;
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
// duplicate-field failure.
template <class T>
ReadResult<T> read_record_text(std::string_view text) {
    auto parsed = parse_record_text(text);
    if (!parsed) {
        return failed(std::move(parsed).error());
    }
    if (!parsed->is_object) {
        return read_as<T>(parsed->value);
    }
    T record{};
    ObjectFormReader<T> reader(record, RecordSpec<T>::layout.fields);
    for (const auto& [key, value] : parsed->members) {
        if (auto status = reader.entry(key, value); !status) {
            return failed(std::move(status).error());
        }
    }
    if (auto status = reader.finish(); !status) {
        return failed(std::move(status).error());
    }
    return record;
}

// ---- Enums -----------------------------------------------------------------------------------

// Reads a data-less enum by its variant names: the name as a string, or an object with exactly
// that one key and the value null. Gives the variant's index.
ReadResult<size_t> read_enum_variant(const Json& value, std::span<const std::string_view> names);

}  // namespace ferncrest::app::records
