/*
 * Tests the URL parser in two ways: against shared conformance data, and against tables of chosen
 * inputs with expected parts. The data text is repaired for the JSON reader, parsed, and run entry
 * by entry, except for the entries listed as skipped; a successful parse is then serialised and
 * parsed again to show that the result no longer changes. The tables cover hosts, ports, relative
 * references, origins and the difference between an absent and an empty query or fragment.
 */
#include "base/url.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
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
    // A static local: built on the first call and alive until the program ends, so the reference
    // returned stays valid.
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

// A missing file reads as an empty string; load_test_data then gives a value that is no array, and
// the tests stop with a message.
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
    // No increment here: each branch moves i past what it copied, by 1, 2, 6 or 12 characters.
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
    // The last argument turns exceptions off: bad JSON gives a discarded value, for which
    // is_array() is false.
    return nlohmann::json::parse(replace_lone_surrogates(text), nullptr, false);
}

// Parsing the serialisation again gives the same URL.
void expect_stable(const Url& url, const std::string& context) {
    const std::string& href = url.href();
    const auto again = parse_url(href);
    // ASSERT leaves this helper and not the test that called it, so the caller goes on with its
    // next entry.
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
            // The streamed text is evaluated when the check fails, that is when url holds a value,
            // so the arrow is not used on an empty result.
            EXPECT_FALSE(url.has_value()) << entry.dump() << "\n  got " << url->href();
            continue;
        }
        ASSERT_TRUE(url.has_value()) << entry.dump();
        // Kept in a named string because the table holds string views: a view of a temporary would
        // dangle after the initialiser.
        const std::string origin = url->origin();
        const std::pair<const char*, std::string_view> parts[] = {
            {"href", url->href()},
            {"protocol", url->protocol()},
            {"username", url->username()},
            {"password", url->password()},
            {"host", url->host()},
            {"hostname", url->hostname()},
            {"port", url->port()},
            {"pathname", url->pathname()},
            {"search", url->search()},
            {"hash", url->hash()},
            {"origin", origin},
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
        // The host is placed between a scheme and a path, so the check of /x below shows that no
        // part of the input spilled into the path.
        const auto url = parse_url("https://" + input + "/x");
        // null marks a host that must be refused. Reading a const json by key needs the key to
        // exist, so each entry must have an output.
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

// What the callers read from a parsed address: lower-cased scheme and host, credentials,
// ports, and the serialised form.
TEST(Url, PartsOfAnAbsoluteAddress) {
    struct Case {
        std::string input;
        std::string href;
        std::string scheme;
        std::string username;
        std::string password;
        std::string hostname;
        std::optional<std::uint16_t> port;
    };
    // A default port disappears however it is written (80 and 0080 alike), while 8443 stays in
    // both href and port. Empty credentials lose their @ sign, but a password without a user name
    // keeps it.
    const Case cases[] = {
        {"HTTPS://Example.COM", "https://example.com/", "https", "", "", "example.com", {}},
        {"Http://example.com:80/a", "http://example.com/a", "http", "", "", "example.com", {}},
        {"https://example.com:443/", "https://example.com/", "https", "", "", "example.com", {}},
        {"https://example.com:8443/", "https://example.com:8443/", "https", "", "", "example.com",
         8443},
        {"http://example.com:0080/", "http://example.com/", "http", "", "", "example.com", {}},
        {"http://u:p@h.example/", "http://u:p@h.example/", "http", "u", "p", "h.example", {}},
        {"http://:secret@h.example/",
         "http://:secret@h.example/",
         "http",
         "",
         "secret",
         "h.example",
         {}},
        {"http://@h.example/", "http://h.example/", "http", "", "", "h.example", {}},
        {"http://:@h.example/", "http://h.example/", "http", "", "", "h.example", {}},
        {" \t https://example.com/\n ", "https://example.com/", "https", "", "", "example.com", {}},
        {"ftp://files.example/pub", "ftp://files.example/pub", "ftp", "", "", "files.example", {}},
    };
    for (const auto& c : cases) {
        const auto url = parse_url(c.input);
        ASSERT_TRUE(url.has_value()) << c.input;
        EXPECT_EQ(url->href(), c.href) << c.input;
        EXPECT_EQ(url->scheme(), c.scheme) << c.input;
        EXPECT_EQ(url->username(), c.username) << c.input;
        EXPECT_EQ(url->password(), c.password) << c.input;
        EXPECT_EQ(url->hostname(), c.hostname) << c.input;
        EXPECT_EQ(url->port_number(), c.port) << c.input;
        EXPECT_TRUE(url->has_host()) << c.input;
    }
}

TEST(Url, HostTypesAndNumericAddresses) {
    struct Case {
        std::string input;
        std::string hostname;
        UrlHostType type;
    };
    const Case cases[] = {
        {"http://0x7f.1/", "127.0.0.1", UrlHostType::ipv4},
        {"http://2130706433/", "127.0.0.1", UrlHostType::ipv4},
        {"http://0177.0.0.1/", "127.0.0.1", UrlHostType::ipv4},
        {"http://127.0.0.1./", "127.0.0.1", UrlHostType::ipv4},
        {"http://4294967295/", "255.255.255.255", UrlHostType::ipv4},
        {"http://[::FFFF:1.2.3.4]/", "[::ffff:102:304]", UrlHostType::ipv6},
        {"http://[2001:db8:0:0:1:0:0:1]/", "[2001:db8::1:0:0:1]", UrlHostType::ipv6},
        {"http://B\xC3\xBC"
         "cher.example/",
         "xn--bcher-kva.example", UrlHostType::domain},
        {"http://example.com./", "example.com.", UrlHostType::domain},
        {"foo://Host.Example/", "Host.Example", UrlHostType::opaque},
        {"file:///etc/hosts", "", UrlHostType::empty},
        {"file://localhost/etc/hosts", "", UrlHostType::empty},
        {"mailto:someone@example.com", "", UrlHostType::none},
    };
    for (const auto& c : cases) {
        const auto url = parse_url(c.input);
        ASSERT_TRUE(url.has_value()) << c.input;
        EXPECT_EQ(url->hostname(), c.hostname) << c.input;
        EXPECT_EQ(url->host_type(), c.type) << c.input;
    }
}

TEST(Url, RefusesWhatIsNoAbsoluteUrl) {
    // Several entries sit just beyond a limit: port 65536 and 0x100000000 are one too large, and
    // 1.2.3.4.5 has a part too many. a%2fb fails because decoding puts a slash in the host.
    const std::string inputs[] = {
        "",
        "   ",
        "example.com",
        "/just/a/path",
        "http://",
        "https://user@/",
        "foo://user@/",
        "http://a:65536/",
        "http://a:99999999999999999999/",
        "http://a:8o/",
        "http://[::1/",
        "http://[::1::2]/",
        "http://[1:2:3:4:5:6:7:8:9]/",
        "http://a b/",
        "http://a%zzb/",
        "http://a%2fb/",
        "http://99999999999999999999/",
        "http://0x100000000/",
        "http://1.2.3.4.5/",
        "http://256.0.0.1/",
        "http://\xFF/",
        "http://\xE2\x80\x8D.example/",
    };
    for (const auto& input : inputs) {
        EXPECT_FALSE(parse_url(input).has_value()) << input;
    }
}

// Resolving a reference (such as a redirect's Location) against the current address.
TEST(Url, ResolvesReferencesAgainstABase) {
    const auto base = parse_url("https://a.example/dir/page?q=1#top");
    ASSERT_TRUE(base.has_value());
    // An empty reference keeps the query and drops the fragment; ?y=2 keeps the path and replaces
    // the query. Backslashes count as slashes here because the base is https.
    const std::pair<std::string, std::string> cases[] = {
        {"", "https://a.example/dir/page?q=1"},
        {"other", "https://a.example/dir/other"},
        {"../up", "https://a.example/up"},
        {"/root?x", "https://a.example/root?x"},
        {"?y=2", "https://a.example/dir/page?y=2"},
        {"#frag", "https://a.example/dir/page?q=1#frag"},
        {"//b.example/z", "https://b.example/z"},
        {"http://c.example", "http://c.example/"},
        {"\\\\d.example\\w", "https://d.example/w"},
        {"./a/./b/../c/", "https://a.example/dir/a/c/"},
    };
    for (const auto& [reference, expected] : cases) {
        const auto url = parse_url(reference, *base);
        ASSERT_TRUE(url.has_value()) << reference;
        EXPECT_EQ(url->href(), expected) << reference;
    }
    EXPECT_FALSE(parse_url("http://[", *base).has_value());
}

TEST(Url, RemovingTheFragmentLeavesNoNumberSign) {
    // The second input has an empty fragment, which would still leave a bare # in href if just the
    // text were cleared.
    for (const std::string input : {"https://a.example/p?q#f", "https://a.example/p?q#"}) {
        auto url = parse_url(input);
        ASSERT_TRUE(url.has_value());
        url->remove_fragment();
        EXPECT_EQ(url->href(), "https://a.example/p?q") << input;
        EXPECT_EQ(url->hash(), "");
        EXPECT_FALSE(url->fragment().has_value());
    }
}

TEST(Url, IllFormedUtf8IsReadAsReplacementCharacters) {
    // Each part gets one replacement, written as %EF%BF%BD; the two bytes E6 96 count together as
    // one cut-off character.
    const auto url = parse_url("http://a.example/\xFF?\xC0#\xE6\x96");
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->href(), "http://a.example/%EF%BF%BD?%EF%BF%BD#%EF%BF%BD");
}

TEST(Url, LongInputsParseWithoutSurprises) {
    const std::string segment(1 << 20, 'a');
    const auto url = parse_url("https://a.example/" + segment + "?" + segment);
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->pathname().size(), segment.size() + 1);
    std::string dots;
    // Far more steps up than there are folders: those beyond the root have no effect, so just y is
    // left.
    for (int i = 0; i < 100000; ++i) {
        dots += "../";
    }
    const auto up = parse_url("https://a.example/x/" + dots + "y");
    ASSERT_TRUE(up.has_value());
    EXPECT_EQ(up->href(), "https://a.example/y");
    // Longer than the 63 characters DNS allows in a label, yet accepted: the parser does not
    // enforce that limit. The 8 below is the length of .example.
    const std::string label(100000, 'b');
    const auto host = parse_url("https://" + label + ".example/");
    ASSERT_TRUE(host.has_value());
    EXPECT_EQ(host->hostname().size(), label.size() + 8);
}

TEST(Url, OriginOfEachKindOfScheme) {
    // The default port is left out. A blob address takes the origin of the https address inside
    // it, but an inner ftp address gives null, as file and data do.
    const std::pair<std::string, std::string> cases[] = {
        {"https://a.example:8443/x", "https://a.example:8443"},
        {"http://a.example:80/", "http://a.example"},
        {"ws://a.example/", "ws://a.example"},
        {"ftp://a.example/", "ftp://a.example"},
        {"blob:https://a.example/uuid", "https://a.example"},
        {"blob:ftp://a.example/uuid", "null"},
        {"file:///tmp/x", "null"},
        {"data:text/plain,x", "null"},
    };
    for (const auto& [input, origin] : cases) {
        const auto url = parse_url(input);
        ASSERT_TRUE(url.has_value()) << input;
        EXPECT_EQ(url->origin(), origin) << input;
    }
}

TEST(Url, QueryAndFragmentPresenceIsKeptApartFromEmptiness) {
    struct Case {
        std::string input;
        std::optional<std::string> query;
        std::optional<std::string> fragment;
        std::string search;
        std::string hash;
    };
    // A bare ? or # gives an empty value where absence gives none, and href keeps the sign, but
    // search and hash are empty for both. After # a question mark belongs to the fragment.
    const Case cases[] = {
        {"https://a.example/p", {}, {}, "", ""},
        {"https://a.example/p?", "", {}, "", ""},
        {"https://a.example/p#", {}, "", "", ""},
        {"https://a.example/p?#", "", "", "", ""},
        {"https://a.example/p?a=1#b", "a=1", "b", "?a=1", "#b"},
        {"https://a.example/p#b?c", {}, "b?c", "", "#b?c"},
        {"sc:opaque?q#f", "q", "f", "?q", "#f"},
    };
    for (const auto& c : cases) {
        const auto url = parse_url(c.input);
        ASSERT_TRUE(url.has_value()) << c.input;
        EXPECT_EQ(url->href(), c.input);
        EXPECT_EQ(url->query(), c.query) << c.input;
        EXPECT_EQ(url->fragment(), c.fragment) << c.input;
        EXPECT_EQ(url->search(), c.search) << c.input;
        EXPECT_EQ(url->hash(), c.hash) << c.input;
    }
}

// A URL without host whose path starts with an empty segment is written with "/." before the
// path; resolving against it adds or drops that marker as the new path needs.
TEST(Url, PathThatLooksLikeAnAuthorityKeepsItsMarker) {
    const auto base = parse_url("web+demo:/.//not-a-host/a");
    ASSERT_TRUE(base.has_value());
    EXPECT_EQ(base->href(), "web+demo:/.//not-a-host/a");
    EXPECT_EQ(base->pathname(), "//not-a-host/a");
    // The base path has the segments empty, not-a-host and a. ../x removes the last two and leaves
    // //x, which still needs the marker; ../../x removes the empty one too and leaves /x, which
    // does not.
    const std::pair<std::string, std::string> cases[] = {
        {"b", "web+demo:/.//not-a-host/b"},
        {"../x", "web+demo:/.//x"},
        {"../../x", "web+demo:/x"},
        {"?q", "web+demo:/.//not-a-host/a?q"},
        {"#f", "web+demo:/.//not-a-host/a#f"},
    };
    for (const auto& [reference, expected] : cases) {
        const auto url = parse_url(reference, *base);
        ASSERT_TRUE(url.has_value()) << reference;
        EXPECT_EQ(url->href(), expected) << reference;
        // The marker must appear exactly when the path begins with two slashes. It belongs to href
        // and is no part of pathname.
        EXPECT_EQ(url->pathname().substr(0, 2) == "//", expected.find("/.//") != std::string::npos)
            << reference;
        expect_stable(*url, reference);
    }
}

}  // namespace
}  // namespace ferncrest::base
