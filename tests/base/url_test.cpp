#include "base/url.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace ferncrest::base {
namespace {

// Conformance entries that ICU 72's IDNA processing cannot pass, each with the reason.
struct SkippedEntry {
    std::string file;
    std::string input;
    std::string reason;
};
const std::vector<SkippedEntry>& skipped_entries() {
    static const std::vector<SkippedEntry> entries = {
        {"toascii.json", "1.\u064A",
         "ICU 72 implements UTS #46 for Unicode 15.0, which applies the Bidi rule to every label "
         "of a Bidi domain name and so refuses the all-digit label \"1\" before an Arabic label; "
         "the UTS #46 version the Standard now follows accepts it (\"1.xn--mhb\")."},
    };
    return entries;
}

bool is_skipped(const std::string& file, const std::string& input) {
    for (const auto& entry : skipped_entries()) {
        if (entry.file == file && entry.input == input) {
            return true;
        }
    }
    return false;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool is_hex4(const std::string& text, std::size_t pos) {
    if (pos + 4 > text.size()) {
        return false;
    }
    for (std::size_t i = pos; i < pos + 4; ++i) {
        if (!std::isxdigit(static_cast<unsigned char>(text[i]))) {
            return false;
        }
    }
    return true;
}

// The test data holds lone surrogates as \uD800-style escapes. A browser reads them as U+FFFD
// before parsing; the JSON reader refuses them, so they are rewritten the same way first.
std::string replace_lone_surrogates(const std::string& json) {
    const auto unit_at = [&](std::size_t pos) -> long {
        if (pos + 1 < json.size() && json[pos] == '\\' && json[pos + 1] == 'u' &&
            is_hex4(json, pos + 2)) {
            return std::stol(json.substr(pos + 2, 4), nullptr, 16);
        }
        return -1;
    };
    std::string out;
    out.reserve(json.size());
    for (std::size_t i = 0; i < json.size();) {
        if (json[i] != '\\') {
            out.push_back(json[i++]);
            continue;
        }
        const long unit = unit_at(i);
        if (unit < 0) {
            out.append(json, i, 2);  // some other escape, copied whole
            i += 2;
            continue;
        }
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            const long next = unit_at(i + 6);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                out.append(json, i, 12);
                i += 12;
                continue;
            }
        }
        if (unit >= 0xD800 && unit <= 0xDFFF) {
            out += "\\uFFFD";
        } else {
            out.append(json, i, 6);
        }
        i += 6;
    }
    return out;
}

nlohmann::json load_test_data(const std::string& name) {
    const std::string text = read_file(std::string(FERNCREST_SHARED_DIR) + "/testdata/" + name);
    return nlohmann::json::parse(replace_lone_surrogates(text), nullptr, false);
}

// Parsing the serialisation again gives the same URL.
void expect_stable(const Url& url, const std::string& context) {
    const std::string href = url.href();
    const auto again = parse_url(href);
    ASSERT_TRUE(again.has_value()) << context << " -> " << href;
    EXPECT_EQ(again->href(), href) << context;
}

TEST(UrlConformance, EveryEntryOfUrlTestData) {
    const nlohmann::json data = load_test_data("urltestdata.json");
    ASSERT_TRUE(data.is_array()) << "urltestdata.json not found or not JSON";
    for (const auto& entry : data) {
        if (!entry.is_object()) {
            continue;  // a comment
        }
        const std::string input = entry.at("input").get<std::string>();
        if (is_skipped("urltestdata.json", input)) {
            continue;
        }
        std::optional<Url> base;
        const bool has_base = entry.contains("base") && entry["base"].is_string();
        if (has_base) {
            base = parse_url(entry["base"].get<std::string>());
            ASSERT_TRUE(base.has_value()) << "base of " << entry.dump();
        }
        const auto url = has_base ? parse_url(input, *base) : parse_url(input);
        if (entry.value("failure", false)) {
            EXPECT_FALSE(url.has_value()) << entry.dump() << "\n  got " << url->href();
            continue;
        }
        ASSERT_TRUE(url.has_value()) << entry.dump();
        const std::pair<const char*, std::string> parts[] = {
            {"href", url->href()},         {"protocol", url->protocol()},
            {"username", url->username()}, {"password", url->password()},
            {"host", url->host()},         {"hostname", url->hostname()},
            {"port", url->port()},         {"pathname", url->pathname()},
            {"search", url->search()},     {"hash", url->hash()},
            {"origin", url->origin()},
        };
        for (const auto& [key, actual] : parts) {
            if (entry.contains(key)) {
                EXPECT_EQ(actual, entry[key].get<std::string>()) << key << " of " << entry.dump();
            }
        }
        expect_stable(*url, entry.dump());
    }
}

TEST(UrlConformance, HostCasesOfToAscii) {
    const nlohmann::json data = load_test_data("toascii.json");
    ASSERT_TRUE(data.is_array()) << "toascii.json not found or not JSON";
    for (const auto& entry : data) {
        if (!entry.is_object()) {
            continue;
        }
        const std::string input = entry.at("input").get<std::string>();
        if (is_skipped("toascii.json", input)) {
            continue;
        }
        const auto url = parse_url("https://" + input + "/x");
        if (entry["output"].is_null()) {
            EXPECT_FALSE(url.has_value()) << entry.dump() << "\n  got " << url->href();
            continue;
        }
        const std::string output = entry["output"].get<std::string>();
        ASSERT_TRUE(url.has_value()) << entry.dump();
        EXPECT_EQ(url->host(), output) << entry.dump();
        EXPECT_EQ(url->hostname(), output) << entry.dump();
        EXPECT_EQ(url->pathname(), "/x") << entry.dump();
        expect_stable(*url, entry.dump());
    }
}

}  // namespace
}  // namespace ferncrest::base
