// The shared reading and writing rules of the command records: field types, failure texts,
// failure order, array forms, enums, the compact writer and the argument envelope.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "base/json_write.h"
#include "core/records/arguments.h"
#include "core/records/catalog.h"
#include "core/records/codec.h"
#include "core/records/language.h"
#include "core/records/resume.h"
#include "tests/support/records_helpers.h"

namespace ferncrest::records {
namespace {

using ferncrest::testing::failure_of;
using ferncrest::testing::parse;

// ---- Writing records ----------------------------------------------------------------------

TEST(RecordWriter, NonFiniteDoublesKeepTheReplyValidJson) {
    // Covers a plain double (`at`, not a number) and an optional one (`file_modified_at`,
    // infinite). The optional holds a value, so its null comes from the rule for non-finite
    // numbers, not from being empty as `resource_id` is.
    core::ActivityRecord activity{"a",
                                  "opened",
                                  "n",
                                  std::nullopt,
                                  std::numeric_limits<double>::quiet_NaN(),
                                  "app",
                                  std::numeric_limits<double>::infinity()};
    const std::string out = write_json(activity);
    EXPECT_EQ(out, R"({"id":"a","kind":"opened","name":"n","resource_id":null,"at":null,)"
                   R"("source":"app","file_modified_at":null})");
    // JSON has no token for infinity or not-a-number, so one written as such would make the whole
    // reply unparsable. This check holds even if the exact text above is changed one day.
    EXPECT_TRUE(Json::accept(out));
}

// ---- One table for reading and writing ---------------------------------------------------

// A record with every rule a field can have, declared the way every record declares its table.
struct Sample {
    // The default rule for a field: the key is required when reading an object and is written in
    // any case.
    std::string name;
    std::optional<std::string> note;  // null when none
    // Reads like `note`, where a missing key and null both give none. The two differ in writing:
    // `note` keeps its key with null and this one drops it.
    std::optional<double> seen_at;    // left out when none
    uint32_t retries = 3;             // a missing key keeps 3
    // Required although an empty list would be a natural default: a missing key is a failure, and
    // `[]` has to be sent.
    std::vector<core::UiLanguage> languages;
    // Lets the tests compare whole records, so a field that is read into the wrong member is
    // noticed.
    bool operator==(const Sample&) const = default;
};

}  // namespace

// A specialization has to stand in the namespace of its primary template, so the unnamed namespace
// is closed above and opened again below. It must also come before the first use that would
// instantiate `RecordTable<Sample>`, which is why it precedes the tests.
template <>
struct RecordTable<Sample> {
    // The entry order matters in three ways: it is the order of the written keys, the order of
    // positions in the array form, and the order in which missing fields are reported. The text
    // `struct Sample` is quoted in failures, and the 5 has to be kept in step with the number of
    // fields when one is added.
    static constexpr FieldTable<Sample, 5> table = {
        "struct Sample",
        {{
            field<&Sample::name>("name"),
            field<&Sample::note>("note"),
            field<&Sample::seen_at, Absent::left_out>("seen_at"),
            field<&Sample::retries, Absent::kept_default>("retries"),
            field<&Sample::languages>("languages"),
        }},
    };
};

namespace {

TEST(FieldTable, OneTableReadsAndWritesEveryFieldRule) {
    // Holds the value that the defaults give, so it serves both as the written example and as the
    // expected result of the sparse inputs in the table below.
    const Sample bare{"a", std::nullopt, std::nullopt, 3, {}};
    EXPECT_EQ(write_json(bare), R"({"name":"a","note":null,"retries":3,"languages":[]})");
    // `retries` is 0 and not 3, so the round trip shows that a present value replaces the default.
    const Sample full{"b", "n", 1.5, 0, {core::UiLanguage::en, core::UiLanguage::zh}};
    const std::string written = write_json(full);
    EXPECT_EQ(written,
              R"({"name":"b","note":"n","seen_at":1.5,"retries":0,"languages":["en","zh"]})");
    // The same text is read by both routes, from a parsed value and straight from text, and both
    // must give back the record that was written.
    EXPECT_EQ(*read_as<Sample>(parse(written)), full);
    EXPECT_EQ(*read_record_text<Sample>(written), full);

    struct Case {
        const char* json;
        // Empty for inputs that must be refused; the loop then compares the failure text alone.
        std::optional<Sample> read;
        std::string failure;
    };
    // The row with `fr` lacks `name` as well, yet the unknown variant is reported, because values
    // are read before missing fields are looked for. In the array form the defaults do not help:
    // four elements are refused even though five are needed only for a list that could be empty.
    const Case cases[] = {
        // Missing optional keys give none; a missing kept-default key keeps the default.
        {R"({"name":"a","languages":[]})", bare, "<read>"},
        {R"({"name":"a","note":null,"seen_at":null,"languages":[]})", bare, "<read>"},
        {R"({"languages":[],"retries":7,"name":"a"})", Sample{"a", {}, {}, 7, {}}, "<read>"},
        // A kept-default field takes no null; a required one must be there.
        {R"({"name":"a","retries":null,"languages":[]})", std::nullopt,
         "invalid type: null, expected u32"},
        {R"({"name":"a"})", std::nullopt, "missing field `languages`"},
        {R"({"languages":["fr"]})", std::nullopt, "unknown variant `fr`, expected `zh` or `en`"},
        // The array form takes an element for every field.
        {R"(["a",null,null,3])", std::nullopt,
         "invalid length 4, expected struct Sample with 5 elements"},
        {R"(["a",null,null,3,[]])", bare, "<read>"},
        {R"(["a",null,null,3,[],1])", std::nullopt,
         "invalid length 6, expected fewer elements in array"},
    };
    for (const auto& c : cases) {
        const auto read = read_as<Sample>(parse(c.json));
        // `failure_of` gives either the failure text or the marker `<read>`, so one string column
        // covers both outcomes.
        EXPECT_EQ(failure_of(read), c.failure) << c.json;
        if (c.read) {
            // The condition keeps a failed read from being dereferenced. It becomes an empty
            // optional, which is reported as an ordinary mismatch, and the remaining rows still
            // run.
            EXPECT_EQ(read ? std::optional(*read) : std::nullopt, c.read) << c.json;
        }
    }
}

// ---- Field types ---------------------------------------------------------------------------

TEST(RecordReader, NumberRulesAndTheirFailures) {
    struct Case {
        const char* json;
        std::string u32;  // "<read>" or the failure
        std::string u8;
        std::string f64;
    };
    // Two kinds of failure are kept apart. An integer outside the range is an invalid value, as
    // 256 is for u8 and -1 is for both unsigned types. A number written with a fraction or an
    // exponent is an invalid type even when it is whole: `1e2` is refused as `100.0`.
    // 18446744073709551616 is 2 to the power of 64, one more than an unsigned 64-bit integer can
    // hold, so it arrives as a double and is described as one.
    const Case cases[] = {
        {"0", "<read>", "<read>", "<read>"},
        {"255", "<read>", "<read>", "<read>"},
        {"256", "<read>", "invalid value: integer `256`, expected u8", "<read>"},
        {"4294967295", "<read>", "invalid value: integer `4294967295`, expected u8", "<read>"},
        {"4294967296", "invalid value: integer `4294967296`, expected u32",
         "invalid value: integer `4294967296`, expected u8", "<read>"},
        {"-1", "invalid value: integer `-1`, expected u32",
         "invalid value: integer `-1`, expected u8", "<read>"},
        {"1.5", "invalid type: floating point `1.5`, expected u32",
         "invalid type: floating point `1.5`, expected u8", "<read>"},
        {"1.0", "invalid type: floating point `1.0`, expected u32",
         "invalid type: floating point `1.0`, expected u8", "<read>"},
        {"1e2", "invalid type: floating point `100.0`, expected u32",
         "invalid type: floating point `100.0`, expected u8", "<read>"},
        {"18446744073709551616",
         "invalid type: floating point `1.8446744073709552e19`, expected u32",
         "invalid type: floating point `1.8446744073709552e19`, expected u8", "<read>"},
        {"\"5\"", "invalid type: string \"5\", expected u32",
         "invalid type: string \"5\", expected u8", "invalid type: string \"5\", expected f64"},
        {"null", "invalid type: null, expected u32", "invalid type: null, expected u8",
         "invalid type: null, expected f64"},
        {"true", "invalid type: boolean `true`, expected u32",
         "invalid type: boolean `true`, expected u8", "invalid type: boolean `true`, expected f64"},
        {"[]", "invalid type: sequence, expected u32", "invalid type: sequence, expected u8",
         "invalid type: sequence, expected f64"},
        {"{}", "invalid type: map, expected u32", "invalid type: map, expected u8",
         "invalid type: map, expected f64"},
    };
    for (const auto& c : cases) {
        // Parsed once and read as three types, so the columns differ by the requested type alone.
        const Json value = parse(c.json);
        EXPECT_EQ(failure_of(read_as<uint32_t>(value)), c.u32) << c.json;
        EXPECT_EQ(failure_of(read_as<uint8_t>(value)), c.u8) << c.json;
        EXPECT_EQ(failure_of(read_as<double>(value)), c.f64) << c.json;
    }
    // The table checks just whether a read succeeds, so the values themselves are checked here,
    // starting with the largest u32.
    EXPECT_EQ(*read_as<uint32_t>(parse("4294967295")), 4294967295u);
    EXPECT_EQ(*read_as<uint8_t>(parse("200")), 200);
    // An integer reads as the equal double.
    EXPECT_EQ(*read_as<double>(parse("1700000000000")), 1700000000000.0);
    // The sign survives the step from integer to double, although the same kind of input is
    // refused for the unsigned types.
    EXPECT_EQ(*read_as<double>(parse("-7")), -7.0);
    EXPECT_EQ(*read_as<double>(parse("2.5e3")), 2500.0);
}

TEST(RecordReader, TextBoolListAndOptionalFailures) {
    struct Case {
        const char* json;
        std::string text;
        std::string boolean;
        std::string list;
        std::string optional_text;
    };
    // The optional column matches the text column except for null, which it takes as none. In the
    // row `["a",null]` the list itself is acceptable, so the failure is that of the element: it
    // names null and the expected string, not the sequence.
    const Case cases[] = {
        {"\"x\"", "<read>", "invalid type: string \"x\", expected a boolean",
         "invalid type: string \"x\", expected a sequence", "<read>"},
        {"5", "invalid type: integer `5`, expected a string",
         "invalid type: integer `5`, expected a boolean",
         "invalid type: integer `5`, expected a sequence",
         "invalid type: integer `5`, expected a string"},
        {"null", "invalid type: null, expected a string", "invalid type: null, expected a boolean",
         "invalid type: null, expected a sequence", "<read>"},
        {"false", "invalid type: boolean `false`, expected a string", "<read>",
         "invalid type: boolean `false`, expected a sequence",
         "invalid type: boolean `false`, expected a string"},
        {"[\"a\",\"b\"]", "invalid type: sequence, expected a string",
         "invalid type: sequence, expected a boolean", "<read>",
         "invalid type: sequence, expected a string"},
        {"[\"a\",null]", "invalid type: sequence, expected a string",
         "invalid type: sequence, expected a boolean", "invalid type: null, expected a string",
         "invalid type: sequence, expected a string"},
        {"-2.5", "invalid type: floating point `-2.5`, expected a string",
         "invalid type: floating point `-2.5`, expected a boolean",
         "invalid type: floating point `-2.5`, expected a sequence",
         "invalid type: floating point `-2.5`, expected a string"},
    };
    // `failure_of` needs the target type alone to pick the rules, so the same parsed value goes
    // through four readers.
    for (const auto& c : cases) {
        const Json value = parse(c.json);
        EXPECT_EQ(failure_of(read_as<std::string>(value)), c.text) << c.json;
        EXPECT_EQ(failure_of(read_as<bool>(value)), c.boolean) << c.json;
        EXPECT_EQ(failure_of(read_as<std::vector<std::string>>(value)), c.list) << c.json;
        EXPECT_EQ(failure_of(read_as<std::optional<std::string>>(value)), c.optional_text)
            << c.json;
    }
    // The star unwraps the read result; what remains is an optional that is itself empty. A
    // successful read of nothing is thus distinct from a failed read.
    EXPECT_EQ(*read_as<std::optional<std::string>>(parse("null")), std::nullopt);
    // The extra parentheses keep the commas inside the braces from being taken as separators
    // between macro arguments.
    EXPECT_EQ(*read_as<std::vector<std::string>>(parse("[\"a\",\"b\"]")),
              (std::vector<std::string>{"a", "b"}));
}

TEST(RecordReader, TextsInFailuresUseTheDebugForm) {
    struct Case {
        std::string text;
        std::string described;
    };
    const Case cases[] = {
        {"plain", R"(string "plain")"},
        {"say \"hi\"", R"(string "say \"hi\"")"},
        {"a\\b", R"(string "a\\b")"},
        {"tab\there\r\n", R"(string "tab\there\r\n")"},
        {std::string("nul\0", 4), R"(string "nul\0")"},
        {"\x01\x1f\x7f", R"(string "\u{1}\u{1f}\u{7f}")"},
        {"it's", R"(string "it's")"},
        {"文件", "string \"文件\""},
        {"e\xCC\x81", R"(string "e\u{301}")"},  // combining acute accent
        {"a\xE2\x80\x8B"
         "b",
         R"(string "a\u{200b}b")"},                           // zero width space (format)
        {"\xC2\xA0", R"(string "\u{a0}")"},                   // no-break space (space separator)
        {"\xE2\x80\xA8", R"(string "\u{2028}")"},             // line separator
        {"\xF0\x9F\x98\x80", "string \"\xF0\x9F\x98\x80\""},  // emoji shown as is
        {"\xEE\x80\x80", R"(string "\u{e000}")"},             // private use
    };
    for (const auto& c : cases) {
        // The JSON value is built from the string directly and not parsed, so control characters
        // can be given raw. The message prints the described form, which is readable where the raw
        // text is not.
        EXPECT_EQ(describe_value(Json(c.text)), c.described) << c.described;
    }
}

// ---- Records: object and array forms, failure order ----------------------------------------

TEST(RecordReader, ResourceQueryFormsAndFailures) {
    struct Case {
        const char* json;
        std::string failure;
    };
    // For objects the order of the input does not decide which failure is reported. The keys sort
    // as kind, mode, offset, workspace_id, so with `offset` -1 and `mode` 2 the failure is that of
    // `mode`, although `offset` comes first in the text. Arrays are read by position instead,
    // starting with the optional workspace. In `[1,2,3,4,5]` the first element already fails as a
    // string, so the excess length is not reached.
    const Case cases[] = {
        // Missing optional field and null read the same.
        {R"({"kind":"all","mode":"recent","offset":0})", "<read>"},
        {R"({"workspace_id":null,"kind":"all","mode":"recent","offset":0})", "<read>"},
        // Keys that name no field are skipped whatever their kind; keys are case-sensitive.
        {R"({"kind":"all","mode":"recent","offset":0,"x":{"deep":[1,{"a":null}]},"Kind":5,)"
         R"("OFFSET":-1.5})",
         "<read>"},
        // Missing required fields, reported in declaration order after the last entry.
        {R"({"kind":"all","mode":"recent"})", "missing field `offset`"},
        {R"({"offset":0})", "missing field `kind`"},
        {R"({})", "missing field `kind`"},
        // A wrong value is reported before a missing field.
        {R"({"kind":1,"offset":0})", "invalid type: integer `1`, expected a string"},
        // Of two wrong values, the one under the key that sorts first by bytes.
        {R"({"mode":2,"kind":1,"offset":0})", "invalid type: integer `1`, expected a string"},
        {R"({"offset":-1,"mode":2,"kind":"all"})", "invalid type: integer `2`, expected a string"},
        {R"({"workspace_id":7,"offset":1.5,"kind":"all","mode":"m"})",
         "invalid type: floating point `1.5`, expected u32"},
        {R"({"kind":"all","mode":null,"offset":0})", "invalid type: null, expected a string"},
        {R"({"workspace_id":5,"kind":"all","mode":"m","offset":0})",
         "invalid type: integer `5`, expected a string"},
        {R"({"kind":"all","mode":"m","offset":4294967295})", "<read>"},
        {R"({"kind":"all","mode":"m","offset":4294967296})",
         "invalid value: integer `4294967296`, expected u32"},
        {R"({"kind":"all","mode":"m","offset":-1})", "invalid value: integer `-1`, expected u32"},
        {R"({"kind":"all","mode":"m","offset":1e0})",
         "invalid type: floating point `1.0`, expected u32"},
        // Array form.
        {R"([null,"all","modified",0])", "<read>"},
        {R"(["w","all","modified",0])", "<read>"},
        {R"([null,"all","modified",0,1])", "invalid length 5, expected fewer elements in array"},
        {R"([null,"all","modified"])",
         "invalid length 3, expected struct ResourceQuery with 4 elements"},
        {R"([])", "invalid length 0, expected struct ResourceQuery with 4 elements"},
        {R"([1,2,3,4,5])", "invalid type: integer `1`, expected a string"},
        // Neither object nor array.
        {R"(5)", "invalid type: integer `5`, expected struct ResourceQuery"},
        {R"(null)", "invalid type: null, expected struct ResourceQuery"},
        {R"("q")", "invalid type: string \"q\", expected struct ResourceQuery"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failure_of(read_resource_query(parse(c.json))), c.failure) << c.json;
    }
    // Positions follow the declaration order: workspace_id, kind, mode, offset. This differs from
    // the sorted key order, so the array and object forms are both checked against one record.
    const core::ResourceQuery expected{std::nullopt, "all", "modified", 0};
    EXPECT_EQ(*read_resource_query(parse(R"([null,"all","modified",0])")), expected);
    EXPECT_EQ(*read_resource_query(parse(R"({"offset":0,"mode":"modified","kind":"all"})")),
              expected);
    // A text in the first position fills the optional workspace, which the two reads above left
    // empty.
    EXPECT_EQ(read_resource_query(parse(R"(["w","file","favorites",100])"))->workspace_id,
              std::optional<std::string>("w"));
}

// ---- Enums ---------------------------------------------------------------------------------

TEST(RecordReader, EnumsTakeANameOrASingleKeyObject) {
    struct Case {
        const char* json;
        std::string failure;
    };
    // In the object form the key names the variant and its value must be null. The name is checked
    // before the value, so `{"fr":1}` fails on `fr` and not on the 1. An empty object and one with
    // two keys share one failure, because exactly one key is needed. Names must match in case, and
    // null is refused since this reader has no optional form.
    const Case languages[] = {
        {R"("zh")", "<read>"},
        {R"({"zh":null})", "<read>"},
        {R"({"en":null})", "<read>"},
        {R"({"zh":1})", "invalid type: integer `1`, expected unit"},
        {R"({"en":{}})", "invalid type: map, expected unit"},
        {R"({})", "invalid value: map, expected map with a single key"},
        {R"({"zh":null,"en":null})", "invalid value: map, expected map with a single key"},
        {R"("ZH")", "unknown variant `ZH`, expected `zh` or `en`"},
        {R"("EN")", "unknown variant `EN`, expected `zh` or `en`"},
        {R"({"fr":1})", "unknown variant `fr`, expected `zh` or `en`"},
        {R"("")", "unknown variant ``, expected `zh` or `en`"},
        {R"(1)", "invalid type: integer `1`, expected string or map"},
        {R"(null)", "invalid type: null, expected string or map"},
        {R"(["zh"])", "invalid type: sequence, expected string or map"},
    };
    for (const auto& c : languages) {
        EXPECT_EQ(failure_of(read_ui_language(parse(c.json))), c.failure) << c.json;
    }
    // The table does not tell the two languages apart, so the resulting values are checked here
    // for both forms.
    EXPECT_EQ(*read_ui_language(parse(R"("zh")")), core::UiLanguage::zh);
    EXPECT_EQ(*read_ui_language(parse(R"({"zh":null})")), core::UiLanguage::zh);
    EXPECT_EQ(*read_ui_language(parse(R"({"en":null})")), core::UiLanguage::en);

    // Unlike the language reader, this one takes null as no suggestion. Any other value follows
    // the enum rules, so `true` below still fails with the enum's own text.
    EXPECT_EQ(*read_suggested_location(parse("null")), std::nullopt);
    EXPECT_EQ(*read_suggested_location(parse(R"("downloads")")),
              core::SuggestedLocation::downloads);
    EXPECT_EQ(*read_suggested_location(parse(R"({"documents":null})")),
              core::SuggestedLocation::documents);
    // The list of names changes its wording with its length: two names are joined with `or`, as
    // for the language, and three are introduced with `one of`.
    EXPECT_EQ(failure_of(read_suggested_location(parse(R"("home")"))),
              "unknown variant `home`, expected one of `desktop`, `downloads`, `documents`");
    EXPECT_EQ(failure_of(read_suggested_location(parse("true"))),
              "invalid type: boolean `true`, expected string or map");

    // The lane follows the same two forms as the other enums, a name or an object with a single
    // key.
    EXPECT_EQ(*read_search_lane(parse(R"("page")")), core::SearchLane::page);
    EXPECT_EQ(*read_search_lane(parse(R"({"quick":null})")), core::SearchLane::quick);
    EXPECT_EQ(failure_of(read_search_lane(parse(R"("Quick")"))),
              "unknown variant `Quick`, expected `quick` or `page`");
}

// ---- Reading JSON text directly: repeated fields ---------------------------------------------

TEST(RecordReader, TextReadingRefusesARepeatedField) {
    struct Case {
        const char* text;
        std::string failure;
    };
    // A repeated field can be noticed here because the text is read directly, whereas an object
    // that is already parsed keeps one member per key. A repeat is reported when it is met, not up
    // front, so an earlier wrong value wins: `view` 5 fails as a string before the second `view`
    // is reached. The array form and the missing field texts are the same as for parsed values.
    const Case cases[] = {
        {R"({"view":"home","language":"zh"})", "<read>"},
        {R"( {"view":"home","language":"zh"} )", "<read>"},
        {R"({"view":"home","language":"zh","view":"activity"})", "duplicate field `view`"},
        // The first of the repeated members is read before the repeat is met.
        {R"({"view":5,"language":"zh","view":"home"})",
         "invalid type: integer `5`, expected a string"},
        // Members are met in key order: `language` before the repeated `workspace_id`.
        {R"({"workspace_id":null,"workspace_id":"w","language":"xx"})",
         "unknown variant `xx`, expected `zh` or `en`"},
        {R"({"workspace_id":null,"workspace_id":"w","language":"en"})",
         "duplicate field `workspace_id`"},
        // A repeated key that names no field is skipped like any such key.
        {R"({"x":1,"x":[2],"view":"home","language":"en"})", "<read>"},
        {R"({"language":"en"})", "missing field `view`"},
        {R"({"view":"home"})", "missing field `language`"},
        {R"(["home",null,"en"])", "<read>"},
        {R"(["home","en"])", "invalid length 2, expected struct UpdateResume with 3 elements"},
        {R"("home")", "invalid type: string \"home\", expected struct UpdateResume"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failure_of(read_update_resume_text(c.text)), c.failure) << c.text;
    }
    // The unknown key `z` holds nested objects and arrays, which must be skipped as a whole so
    // that reading goes on with the right member after it. The language is given as an object to
    // show that enum forms work in direct text reading too.
    const auto nested = read_update_resume_text(
        R"({"z":{"a":[1,{"b":2}],"c":{"d":null}},"view":"workspace","workspace_id":"w1",)"
        R"("language":{"en":null}})");
    // Stops the test on failure, since the next line dereferences the result, and prints the
    // reason for it.
    ASSERT_TRUE(nested) << nested.error().message;
    EXPECT_EQ(*nested, (core::UpdateResume{"workspace", "w1", core::UiLanguage::en}));
    // Malformed text of several kinds: empty input, an object left open, a trailing comma, a
    // second value after the first, a cut-off literal and a byte that is not valid UTF-8. The
    // check is for refusal alone, so the wording of syntax failures can change without breaking
    // it.
    for (const char* broken : {"", "{", R"({"view":"home",})", "{} {}", "nul", "\"\xFF\""}) {
        EXPECT_FALSE(read_update_resume_text(broken)) << broken;
    }
}

// ---- Command arguments -----------------------------------------------------------------------

TEST(RecordArguments, FailuresNameTheArgumentAndTheCommand) {
    struct Case {
        const char* arguments;
        // Expected outcome for the required argument; the next column is for the optional one.
        // Both are read from the same envelope, independently of each other.
        std::string language;
        std::string suggestion;
    };
    // A missing `language` has a text of its own that names the command twice, whereas a null one
    // reaches the enum reader and fails there. `suggestion` accepts both a missing key and null.
    // With `EN` and 5 together each call reports its own argument, so one failure does not hide
    // the other. An envelope that is an empty array behaves like one without keys.
    const Case cases[] = {
        {R"({"language":"zh"})", "<read>", "<read>"},
        {R"({"language":{"en":null},"suggestion":null})", "<read>", "<read>"},
        {R"({"suggestion":"desktop"})",
         "invalid args `language` for command `pick_root`: command pick_root missing required "
         "key language",
         "<read>"},
        {R"({"language":"EN","suggestion":5})",
         "invalid args `language` for command `pick_root`: unknown variant `EN`, expected `zh` "
         "or `en`",
         "invalid args `suggestion` for command `pick_root`: invalid type: integer `5`, "
         "expected string or map"},
        {R"({"language":null,"suggestion":"attic"})",
         "invalid args `language` for command `pick_root`: invalid type: null, expected string "
         "or map",
         "invalid args `suggestion` for command `pick_root`: unknown variant `attic`, expected "
         "one of `desktop`, `downloads`, `documents`"},
        {R"([])",
         "invalid args `language` for command `pick_root`: command pick_root missing required "
         "key language",
         "<read>"},
    };
    for (const auto& c : cases) {
        const Json arguments = parse(c.arguments);
        // The command name is passed in just to be quoted in the failure; the lookup goes by the
        // argument's key.
        EXPECT_EQ(failure_of(read_ui_language_arg(arguments, "pick_root")), c.language)
            << c.arguments;
        EXPECT_EQ(failure_of(read_suggestion_arg(arguments, "pick_root")), c.suggestion)
            << c.arguments;
    }

    // The first argument is a record that lacks `offset`, and the second is present but null.
    const Json arguments = parse(R"({"query":{"kind":"all","mode":"m"},"workspaceId":null})");
    // The reader is passed as a function. Its own failure, here `missing field` with the field's
    // name, is kept unchanged behind the prefix that names the argument and the command.
    EXPECT_EQ(failure_of(read_argument(arguments, "resources", "query", &read_resource_query)),
              "invalid args `query` for command `resources`: missing field `offset`");
    // The string reader passed here refuses null when called by itself, so the null must be
    // handled as none before that reader is reached.
    const auto workspace =
        read_optional_argument(arguments, "pick_files", "workspaceId", &read_as<std::string>);
    // The result has two layers: this line checks that the read succeeded, and the next that the
    // value it gave is empty.
    ASSERT_TRUE(workspace);
    EXPECT_EQ(*workspace, std::nullopt);
    // The prefix works the same for a plain number reader as for a record reader, so a search
    // identifier of 1.5 is refused with the usual u32 text behind it.
    EXPECT_EQ(failure_of(read_argument(parse(R"({"requestId":1.5})"), "cancel_search", "requestId",
                                       &read_as<uint32_t>)),
              "invalid args `requestId` for command `cancel_search`: invalid type: floating "
              "point `1.5`, expected u32");
}

}  // namespace
}  // namespace ferncrest::records
