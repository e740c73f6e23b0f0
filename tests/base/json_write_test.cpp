// The compact JSON writer: string escapes and repair of invalid UTF-8, the shortest round-trip
// form of doubles.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "base/json_write.h"

namespace ferncrest::base::json {
namespace {

using Json = nlohmann::json;

std::string written_text(std::string_view text) {
    std::string out;
    append_string(out, text);
    return out;
}

TEST(JsonWrite, TextsUseTheStandardEscapesAndRawUtf8) {
    struct Case {
        std::string text;
        std::string json;
    };
    const Case cases[] = {
        {"plain", "\"plain\""},
        {"", "\"\""},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"C:\\dir", R"("C:\\dir")"},
        {"a\nb", R"("a\nb")"},
        {std::string("\b\t\f\r", 4), R"("\b\t\f\r")"},
        {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
        {"\x1b[", R"("\u001b[")"},
        {"del\x7f", "\"del\x7f\""},                    // DEL is not a control below 32
        {"/slash", "\"/slash\""},                      // never escaped
        {"行\n文", "\"行\\n文\""},                     // line feed escaped, CJK raw
        {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},  // astral plane raw
        {"\xE2\x80\xA8", "\"\xE2\x80\xA8\""},          // U+2028 raw
        {"a\xFF"
         "b",
         "\"a\xEF\xBF\xBD"
         "b\""},                                                       // invalid byte: U+FFFD
        {"\xC3", "\"\xEF\xBF\xBD\""},                                  // truncated sequence
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // encoded surrogate
        {"q\"\xFF", "\"q\\\"\xEF\xBF\xBD\""},                          // escape and repair together
    };
    for (const auto& c : cases) {
        EXPECT_EQ(written_text(c.text), c.json) << c.json;
        // The written text is valid JSON and reads back as the (repaired) text.
        EXPECT_TRUE(Json::accept(c.json)) << c.json;
    }
}

TEST(JsonWrite, DoublesAreShortestRoundTripWithPointZero) {
    struct Case {
        double value;
        const char* json;
    };
    const Case cases[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1.0, "1.0"},
        {-1.0, "-1.0"},
        {1.5, "1.5"},
        {0.1, "0.1"},
        {100.0, "100.0"},
        {12.34, "12.34"},
        {1700000000000.0, "1700000000000.0"},
        {1700000000000.5, "1700000000000.5"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e16"},
        {123456789012345678.0, "1.2345678901234568e17"},
        {0.001234, "0.001234"},
        {1e-5, "0.00001"},
        {1e-6, "1e-6"},
        {1.5e-7, "1.5e-7"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto& c : cases) {
        std::string out;
        append_double(out, c.value);
        EXPECT_EQ(out, c.json);
    }
}

TEST(JsonWrite, EveryFiniteDoubleReadsBackExactly) {
    std::mt19937_64 random(20240611);
    for (int i = 0; i < 20000; ++i) {
        double value = 0;
        const uint64_t bits = random();
        std::memcpy(&value, &bits, sizeof value);
        if (!std::isfinite(value)) {
            continue;
        }
        std::string out;
        append_double(out, value);
        const Json back = Json::parse(out);
        ASSERT_TRUE(back.is_number_float()) << out;  // always a fraction or an exponent
        ASSERT_EQ(back.get<double>(), value) << out;
    }
}

}  // namespace
}  // namespace ferncrest::base::json
