/*
 * Turns parsed JSON values into C++ scalars and enum indices, words the failures, and splits a
 * JSON text into the members of its root object. The `Codec` readers check a value's kind and then
 * its range, and assign `out` after both have passed. A refusal goes through `invalid_type` or
 * `invalid_value`, which name the found value with `describe_value` and, for strings,
 * `debug_quoted`. Text input takes another path: `parse_record_text` drives `MemberListBuilder`
 * with parser events, then sorts the collected members for the record reader in codec.h. Nothing
 * is kept between calls.
 */
#include "core/records/codec.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <limits>

namespace ferncrest::records {
namespace {

// Characters that the platform's debug form shows as \u{…}: control, format, surrogate,
// private-use, unassigned, line and paragraph separators, space separators other than the plain
// space, and combining (grapheme-extending) characters.
bool shown_escaped(UChar32 c) {
    // The plain space belongs to U_SPACE_SEPARATOR, so it has to leave before the switch or it
    // would count as escaped.
    if (c == 0x20) {
        return false;
    }
    // Tested apart from the categories below: a combining accent such as U+0301 is a nonspacing
    // mark, which the switch would let through as shown.
    if (u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND)) {
        return true;
    }
    switch (u_charType(c)) {
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_SURROGATE:
        case U_PRIVATE_USE_CHAR:
        case U_UNASSIGNED:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
        case U_SPACE_SEPARATOR:
            return true;
        default:
            return false;
    }
}

// Writes lower-case hex without leading zeros. Shift 20 is the start because the highest code
// point, 0x10FFFF, has six hex digits.
void append_unicode_escape(std::string& out, uint32_t c) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\u{";
    bool started = false;
    for (int shift = 20; shift >= 0; shift -= 4) {
        const uint32_t digit = (c >> shift) & 0xF;
        if (digit != 0 || started || shift == 0) {
            out += kHex[digit];
            started = true;
        }
    }
    out += '}';
}

}  // namespace

ReadError missing_field(std::string_view field) {
    return {"missing field `" + std::string(field) + "`"};
}

ReadError duplicate_field(std::string_view field) {
    return {"duplicate field `" + std::string(field) + "`"};
}

// The wording depends on how many names there are: none, one, two joined by "or", or a
// comma-separated list in table order. `text` goes in as it is, without the escapes of
// `debug_quoted`.
ReadError unknown_variant(std::string_view text, std::span<const std::string_view> names) {
    std::string message = "unknown variant `" + std::string(text) + "`, ";
    if (names.empty()) {
        return {message + "there are no variants"};
    }
    message += "expected ";
    if (names.size() == 1) {
        message += "`" + std::string(names[0]) + "`";
    } else if (names.size() == 2) {
        message += "`" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`";
    } else {
        message += "one of ";
        for (size_t i = 0; i < names.size(); ++i) {
            if (i > 0) {
                message += ", ";
            }
            message += "`" + std::string(names[i]) + "`";
        }
    }
    return {std::move(message)};
}

ReadError invalid_type(const Json& found, std::string_view expected) {
    return {"invalid type: " + describe_value(found) + ", expected " + std::string(expected)};
}

// Takes a finished description, not a Json value, so a caller can pass `describe_value` output or
// a bare word such as "map".
ReadError invalid_value(std::string_view unexpected, std::string_view expected) {
    return {"invalid value: " + std::string(unexpected) + ", expected " + std::string(expected)};
}

ReadError invalid_length(size_t length, std::string_view expected) {
    return {"invalid length " + std::to_string(length) + ", expected " + std::string(expected)};
}

// `read_array_elements` passes the full field count even when the table accepts fewer elements, so
// a four-field table named "struct ResourceQuery" gives "struct ResourceQuery with 4 elements".
std::string length_expectation(std::string_view name, size_t field_count) {
    return std::string(name) + " with " + std::to_string(field_count) +
           (field_count == 1 ? " element" : " elements");
}

std::string debug_quoted(std::string_view text) {
    std::string out = "\"";
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    // U8_NEXT indexes with int32_t, so the length is capped at that type's maximum; bytes beyond
    // it do not appear in the result.
    const auto length = static_cast<int32_t>(
        std::min<size_t>(text.size(), static_cast<size_t>(std::numeric_limits<int32_t>::max())));
    int32_t i = 0;
    while (i < length) {
        const int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) {
            append_unicode_escape(out, 0xFFFD);
            continue;
        }
        // Each `continue` resumes the while loop and skips the range test below, which would copy
        // a quote or backslash unescaped because both are printable ASCII.
        switch (c) {
            case '\0':
                out += "\\0";
                continue;
            case '\t':
                out += "\\t";
                continue;
            case '\r':
                out += "\\r";
                continue;
            case '\n':
                out += "\\n";
                continue;
            case '\\':
                out += "\\\\";
                continue;
            case '"':
                out += "\\\"";
                continue;
            default:
                break;
        }
        if ((c < 0x80 && c >= 0x20 && c != 0x7F) || (c >= 0x80 && !shown_escaped(c))) {
            out.append(text.data() + start, static_cast<size_t>(i - start));
        } else {
            append_unicode_escape(out, static_cast<uint32_t>(c));
        }
    }
    out += '"';
    return out;
}

std::string describe_value(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return value.get<bool>() ? "boolean `true`" : "boolean `false`";
        // Unsigned and signed integers are fetched by their own types, so numbers above the
        // int64_t maximum print correctly.
        case Json::value_t::number_unsigned:
            return "integer `" + std::to_string(value.get<uint64_t>()) + "`";
        case Json::value_t::number_integer:
            return "integer `" + std::to_string(value.get<int64_t>()) + "`";
        case Json::value_t::number_float:
            return "floating point `" + base::json::shortest_double_text(value.get<double>()) + "`";
        case Json::value_t::string:
            return "string " + debug_quoted(value.get_ref<const std::string&>());
        case Json::value_t::array:
            return "sequence";
        case Json::value_t::binary:
            return "byte array";
        case Json::value_t::object:
        case Json::value_t::discarded:
            break;
    }
    return "map";
}

ReadStatus Codec<std::string>::read(const Json& value, std::string& out) {
    if (!value.is_string()) {
        return failed(invalid_type(value, "a string"));
    }
    out = value.get_ref<const std::string&>();
    return {};
}

ReadStatus Codec<bool>::read(const Json& value, bool& out) {
    if (!value.is_boolean()) {
        return failed(invalid_type(value, "a boolean"));
    }
    out = value.get<bool>();
    return {};
}

namespace {

// An unsigned integer field of `max` and the name `width` ("u8", "u32"): a non-negative integer
// in range; out of range or negative is an invalid value, a floating-point number or any other
// kind an invalid type.
ReadResult<uint64_t> read_unsigned(const Json& value, uint64_t max, std::string_view width) {
    // The unsigned test must come first, since `is_number_integer` is also true for unsigned
    // values and a large one fetched as int64_t would turn negative.
    if (value.is_number_unsigned()) {
        const auto number = value.get<uint64_t>();
        // With a `max` of 255, 255 passes and 256 fails with "invalid value: integer `256`,
        // expected u8".
        if (number > max) {
            return failed(invalid_value(describe_value(value), width));
        }
        return number;
    }
    if (value.is_number_integer()) {  // a signed integer: negative, or built in code
        const auto number = value.get<int64_t>();
        // The sign is checked before the cast, so the comparison with `max` deals with
        // non-negative numbers.
        if (number < 0 || static_cast<uint64_t>(number) > max) {
            return failed(invalid_value(describe_value(value), width));
        }
        return static_cast<uint64_t>(number);
    }
    return failed(invalid_type(value, width));
}

}  // namespace

ReadStatus Codec<uint8_t>::read(const Json& value, uint8_t& out) {
    FC_TRY(const uint64_t number, read_unsigned(value, std::numeric_limits<uint8_t>::max(), "u8"));
    // The narrowing loses nothing, because `read_unsigned` has already refused anything above the
    // type's maximum.
    out = static_cast<uint8_t>(number);
    return {};
}

ReadStatus Codec<uint32_t>::read(const Json& value, uint32_t& out) {
    FC_TRY(const uint64_t number,
           read_unsigned(value, std::numeric_limits<uint32_t>::max(), "u32"));
    out = static_cast<uint32_t>(number);
    return {};
}

// Integers are accepted and converted, so 5 reads as 5.0. Beyond 2^53 the conversion may round:
// 9007199254740993 becomes 9007199254740992.
ReadStatus Codec<double>::read(const Json& value, double& out) {
    if (value.is_number_float()) {
        out = value.get<double>();
    } else if (value.is_number_unsigned()) {
        out = static_cast<double>(value.get<uint64_t>());
    } else if (value.is_number_integer()) {
        out = static_cast<double>(value.get<int64_t>());
    } else {
        return failed(invalid_type(value, "f64"));
    }
    return {};
}

// `Codec<E>` casts the returned index straight to the enum, so the order of `names` must follow
// the enum's values. Names match byte for byte, including case.
ReadResult<size_t> read_enum_variant(const Json& value, std::span<const std::string_view> names) {
    const auto index_of = [&](const std::string& text) -> ReadResult<size_t> {
        for (size_t i = 0; i < names.size(); ++i) {
            if (names[i] == text) {
                return i;
            }
        }
        return failed(unknown_variant(text, names));
    };
    if (value.is_string()) {
        return index_of(value.get_ref<const std::string&>());
    }
    if (!value.is_object()) {
        return failed(invalid_type(value, "string or map"));
    }
    // This check also refuses an empty object, which has no first entry to read below.
    if (value.size() != 1) {
        return failed(invalid_value("map", "map with a single key"));
    }
    const auto entry = value.items().begin();
    // The key is resolved before the value is examined, so an unknown name with a non-null value
    // is reported as an unknown variant.
    FC_TRY(const size_t index, index_of(entry.key()));
    if (!entry.value().is_null()) {
        return failed(invalid_type(entry.value(), "unit"));
    }
    return index;
}

}  // namespace ferncrest::records

namespace ferncrest::records {
namespace {

// Builds the members of a root object one by one, each member's value by nlohmann's own DOM
// builder, so that a repeated key keeps both members. A root that is not an object is built
// whole into `value`.
class MemberListBuilder : public nlohmann::json_sax<Json> {
  public:
    // Keeps a reference to `out`, which must outlive the builder.
    explicit MemberListBuilder(ParsedText& out) : out_(out) {}

    bool null() override {
        return scalar([](auto& b) { return b.null(); });
    }
    bool boolean(bool v) override {
        return scalar([v](auto& b) { return b.boolean(v); });
    }
    bool number_integer(number_integer_t v) override {
        return scalar([v](auto& b) { return b.number_integer(v); });
    }
    bool number_unsigned(number_unsigned_t v) override {
        return scalar([v](auto& b) { return b.number_unsigned(v); });
    }
    bool number_float(number_float_t v, const string_t& s) override {
        return scalar([v, &s](auto& b) { return b.number_float(v, s); });
    }
    bool string(string_t& v) override {
        return scalar([&v](auto& b) { return b.string(v); });
    }
    bool binary(binary_t& v) override {
        return scalar([&v](auto& b) { return b.binary(v); });
    }

    bool start_object(std::size_t length) override {
        // The root object's own braces never reach a DOM builder. From here `depth_` 1 means
        // directly inside the root, where a key starts a new member.
        if (depth_ == 0 && !inner_) {
            out_.is_object = true;
            depth_ = 1;
            return true;
        }
        return open(inner_builder().start_object(length));
    }
    bool key(string_t& k) override {
        // In {"a":{"b":1}}, "a" arrives at depth 1 and opens a member; "b" arrives at depth 2 and
        // goes to that member's builder.
        if (depth_ == 1 && out_.is_object) {
            key_ = std::move(k);
            member_ = Json();
            // The builder fills `member_` through a reference, and `false` stops it from throwing
            // on errors.
            inner_.emplace(member_, false);
            return true;
        }
        return inner_builder().key(k);
    }
    bool end_object() override {
        // Closing the root bypasses `inner_builder`, which would otherwise create a builder on
        // `value`, as the last member's builder is already gone.
        if (depth_ == 1 && out_.is_object) {
            depth_ = 0;
            return true;
        }
        return close(inner_builder().end_object());
    }
    bool start_array(std::size_t length) override {
        return open(inner_builder().start_array(length));
    }
    bool end_array() override { return close(inner_builder().end_array()); }

    bool parse_error(std::size_t, const std::string&,
                     const nlohmann::detail::exception& error) override {
        // The message is saved for `parse_record_text`; returning false makes `sax_parse` report
        // failure.
        error_ = error.what();
        return false;
    }

    const std::string& error() const { return error_; }

  private:
    using DomBuilder = nlohmann::detail::json_sax_dom_parser<Json>;

    // Within a root object, `key` has set up the builder before a value's events arrive, so
    // creation here serves the other kinds of root.
    DomBuilder& inner_builder() {
        if (!inner_) {
            inner_.emplace(out_.value, false);  // the root is not an object
        }
        return *inner_;
    }
    template <class Event>
    bool scalar(Event event) {
        const bool ok = event(inner_builder());
        return ok && finish_member_if_done();
    }
    bool open(bool ok) {
        ++depth_;
        return ok;
    }
    bool close(bool ok) {
        // The depth must drop before the completion check, which looks for the root's level.
        --depth_;
        return ok && finish_member_if_done();
    }
    // A member of the root object is complete when the builder is back at the root's level.
    bool finish_member_if_done() {
        // `is_object` matters for a root array: the elements of [1,2] also arrive at depth 1 but
        // belong to `value`, not to a member.
        if (out_.is_object && depth_ == 1) {
            out_.members.emplace_back(std::move(key_), std::move(member_));
            inner_.reset();
        }
        return true;
    }

    ParsedText& out_;
    // Empty between members of a root object; otherwise the builder of the value in progress.
    std::optional<DomBuilder> inner_;
    std::string key_;
    Json member_;
    // Number of containers currently open, the root included.
    size_t depth_ = 0;
    std::string error_;
};

}  // namespace

ReadResult<ParsedText> parse_record_text(std::string_view text) {
    ParsedText parsed;
    MemberListBuilder builder(parsed);
    // The final `true` demands that the text end after the value, so trailing content is a
    // failure.
    if (!Json::sax_parse(text.begin(), text.end(), &builder, Json::input_format_t::json, true)) {
        return failed(ReadError{builder.error().empty() ? "invalid JSON text" : builder.error()});
    }
    // Sorting by key bytes gives the order in which a parsed object is visited, and stability
    // keeps repeats in text order: {"b":1,"a":2,"b":3} becomes a:2, b:1, b:3, and if "b" is a
    // field, its second entry is refused. This covers the root's members; nested objects are
    // ordinary Json values.
    std::stable_sort(parsed.members.begin(), parsed.members.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return parsed;
}

}  // namespace ferncrest::records
