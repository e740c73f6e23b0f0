#include "titles/parsing/fetch_url.h"

#include <gtest/gtest.h>

#include "titles/parsing/fetch_errors.h"

namespace ferncrest::titles {
namespace {

std::string outcome(std::string_view text) {
    const auto url = validate_fetch_url(text);
    if (url) {
        return url->href();
    }
    EXPECT_EQ(url.error().code, kFetchErrorCode);
    return "error: " + url.error().message_en;
}

const std::string kInvalid = "error: Enter a valid HTTP/HTTPS URL.";
const std::string kCredentials =
    "error: Only HTTP/HTTPS URLs without login credentials are supported.";
const std::string kTooLong = "error: The URL is too long to fetch. Enter the title manually.";

TEST(ValidateFetchUrl, AcceptsWebAddressesAsTheParserSerialisesThem) {
    const struct {
        std::string text;
        std::string expected;
    } cases[] = {
        {"https://example.org/a?b=c", "https://example.org/a?b=c"},
        {" \t\r\n https://example.org/ \u3000\u00a0\u2029", "https://example.org/"},
        {"HTTP://Example.ORG", "http://example.org/"},
        {"Https://example.org:443/x", "https://example.org/x"},
        {"http://example.org:80/", "http://example.org/"},
        {"http://example.org:8080/", "http://example.org:8080/"},
        {"https://example.org/page#section", "https://example.org/page"},
        {"https://example.org/page#", "https://example.org/page"},
        {"https://@example.org/", "https://example.org/"},
        {"https://bücher.example/", "https://xn--bcher-kva.example/"},
        {"http://2130706433/", "http://127.0.0.1/"},
        {"https://[0:0::1]/", "https://[::1]/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(c.text), c.expected) << c.text;
    }
}

TEST(ValidateFetchUrl, RefusesWhatCannotBeFetched) {
    const struct {
        std::string text;
        std::string expected;
    } cases[] = {
        {"", kInvalid},
        {" \t\u3000 ", kInvalid},
        {"example.org", kInvalid},
        {"/relative/path", kInvalid},
        {"https://exa mple.org/", kInvalid},
        {"ftp://example.org/", kCredentials},
        {"file:///etc/passwd", kCredentials},
        {"mailto:someone@example.org", kCredentials},
        {"data:text/html,<title>x</title>", kCredentials},
        {"javascript:alert(1)", kCredentials},
        {"https://user@example.org/", kCredentials},
        {"https://user:secret@example.org/", kCredentials},
        {"https://:secret@example.org/", kCredentials},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(c.text), c.expected) << c.text;
    }
}

TEST(ValidateFetchUrl, CountsTheLengthBeforeTrimming) {
    const std::string base = "https://example.org/";
    const std::string exact = base + std::string(8192 - base.size(), 'a');
    EXPECT_EQ(outcome(exact), exact);
    EXPECT_EQ(outcome(exact + "b"), kTooLong);
    EXPECT_EQ(outcome(base + std::string(8192 - base.size(), ' ')), base);
    EXPECT_EQ(outcome(base + std::string(8193 - base.size(), ' ')), kTooLong);
    EXPECT_EQ(outcome(std::string(9000, 'x')), kTooLong);
}

}  // namespace
}  // namespace ferncrest::titles
