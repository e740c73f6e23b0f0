/*
 * Parses JSON through a SAX handler that builds the document itself, so that a repeated key can
 * stop the parse. Scalars and containers both enter the tree through place(); opening a container
 * also pushes it on a stack whose top is the parent of the next value, and closing pops it. key()
 * runs before its value and leaves the name in key_ for place() to use.
 */
#include "base/json_strict.h"

#include <string>
#include <vector>

namespace ferncrest::base {
namespace {

using nlohmann::json;

// Builds the document like nlohmann's own DOM parser, but fails on a key seen twice in one
// object.
class StrictDomBuilder : public nlohmann::json_sax<json> {
  public:
    explicit StrictDomBuilder(json& root) : root_(root) {}

    bool null() override { return put(json(nullptr)); }
    bool boolean(bool v) override { return put(json(v)); }
    bool number_integer(number_integer_t v) override { return put(json(v)); }
    bool number_unsigned(number_unsigned_t v) override { return put(json(v)); }
    bool number_float(number_float_t v, const string_t&) override { return put(json(v)); }
    bool string(string_t& v) override { return put(json(std::move(v))); }
    bool binary(binary_t& v) override { return put(json::binary(std::move(v))); }

    bool start_object(std::size_t) override { return open(json::object()); }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(json::array()); }
    bool end_array() override { return close(); }

    bool key(string_t& k) override {
        json& object = *stack_.back();
        // Returning false ends the parse. Only the innermost open object is looked at, so
        // {"a":{"a":1}} passes and {"a":1,"a":2} doesn't.
        if (object.contains(k)) {
            return false;
        }
        key_ = std::move(k);
        return true;
    }

    // Syntax errors become a false result of sax_parse instead of an exception.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

  private:
    // Stores the value in the document and returns its final address, which open() needs for the
    // stack.
    json* place(json value) {
        if (stack_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        json& parent = *stack_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        // key_ is used up here, before a nested object can overwrite it with its own keys.
        json& slot = parent[key_];
        slot = std::move(value);
        return &slot;
    }
    bool put(json value) {
        place(std::move(value));
        return true;
    }
    bool open(json container) {
        // The stacked pointers stay valid: an array grows only while it is on top, when none of
        // its elements is on the stack.
        stack_.push_back(place(std::move(container)));
        return true;
    }
    bool close() {
        stack_.pop_back();
        return true;
    }

    json& root_;
    std::vector<json*> stack_;
    std::string key_;
};

}  // namespace

std::optional<json> parse_json_strict(std::string_view text) {
    json root;
    StrictDomBuilder builder(root);
    const bool ok = json::sax_parse(text.begin(), text.end(), &builder, json::input_format_t::json,
                                    /*strict=*/true);
    // The partly built root is dropped on failure. The text "null" succeeds and returns a JSON
    // null, which differs from nullopt.
    if (!ok) {
        return std::nullopt;
    }
    return root;
}

}  // namespace ferncrest::base
