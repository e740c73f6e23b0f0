// Release versions and their order, the manifest address, the manifest's rules, the newer
// decision and the platform choice.
#include <gtest/gtest.h>

#include <cstdlib>

#include "base/json_strict.h"
#include "updates/build_settings.h"
#include "updates/minisign.h"
#include "updates/release_manifest.h"
#include "updates/updater_settings.h"
#include "updates/version_order.h"

namespace ferncrest::updates {
namespace {

// Checks how version text, endpoint templates and manifest JSON become an update decision, mostly
// through tables of input and expected text. order reduces a comparison to a sign, and decide runs
// a manifest through the strict parser and release_from_manifest and renders every outcome as one
// string. The manifest tests use 1.3.5 as the running version and this platform, so the expected
// platform keys follow from it. The last test compares the built settings with the build's
// constants while environment variables try to redirect them.
const PlatformTriple kLinux{"linux", "x86_64", "bin"};

// Gives -1, 0 or 1, so that a swapped pair must give exactly the negated number. Both texts have
// to be valid versions, because the results are dereferenced whether or not the expectation held.
int order(std::string_view a, std::string_view b) {
    auto left = parse_release_version(a);
    auto right = parse_release_version(b);
    EXPECT_TRUE(left && right) << a << " / " << b;
    const auto result = compare_versions(*left, *right);
    return result < 0 ? -1 : result > 0 ? 1 : 0;
}

TEST(VersionOrder, SemanticVersionPrecedenceWithBuildTieBreak) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    // Numeric identifiers compare as numbers, so beta.2 is below beta.11, and they rank below
    // words, so 1 is below a. When one pre-release list starts with the whole of the other, the
    // longer one is higher. Build metadata breaks ties, unlike in plain semantic versioning:
    // 1.3.5+2 is above 1.3.5. The last pair sits at the top of the unsigned 64-bit range, where a
    // signed integer would overflow and a double could not tell the two apart.
    const Case cases[] = {
        {"1.3.5", "1.3.5", 0},
        {"1.3.6", "1.3.5", 1},
        {"1.10.0", "1.9.9", 1},
        {"2.0.0", "1.99.99", 1},
        {"1.3.5", "1.3.5-beta", 1},
        {"1.3.5-alpha", "1.3.5-alpha.1", -1},
        {"1.3.5-alpha.1", "1.3.5-alpha.beta", -1},
        {"1.3.5-beta.2", "1.3.5-beta.11", -1},
        {"1.3.5-beta.11", "1.3.5-rc.1", -1},
        {"1.3.5-1", "1.3.5-a", -1},
        {"1.3.5+2", "1.3.5", 1},
        {"1.3.5+2", "1.3.5+2", 0},
        {"1.3.5+b", "1.3.5+a", 1},
        {"v1.3.5", "1.3.5", 0},
        {"vvv1.4.0", "1.3.5", 1},
        {"18446744073709551615.0.0", "18446744073709551614.9.9", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(order(c.a, c.b), c.expected) << c.a << " vs " << c.b;
        EXPECT_EQ(order(c.b, c.a), -c.expected) << c.b << " vs " << c.a;
    }
    // Wrong part counts, leading zeros (also in a numeric pre-release identifier), an empty
    // pre-release or build part, a capital V and a leading space are all refused. Only the
    // lower-case v prefix is tolerated.
    for (const char* bad :
         {"1.3", "1.3.5.1", "01.3.5", "1.3.5-", "1.3.5-01", "V1.3.5", " 1.3.5", "1.3.5+", "x"}) {
        EXPECT_FALSE(parse_release_version(bad)) << bad;
    }
    EXPECT_EQ(parse_release_version("v1.4.0-rc.1+7")->to_string(), "1.4.0-rc.1+7");
}

TEST(ReleaseManifest, EndpointPlaceholders) {
    EXPECT_EQ(*endpoint_url("https://updates.example/updates/stable/{{target}}-{{arch}}.json",
                            "1.3.5", kLinux),
              "https://updates.example/updates/stable/linux-x86_64.json");
    // Placeholders are also found when their braces are percent-encoded. Inserted values are
    // encoded byte by byte: the plus becomes %2B, since a bare plus in a query is often read as a
    // space, and the two UTF-8 bytes of é become %C3%A9.
    EXPECT_EQ(*endpoint_url("https://h/%7B%7Btarget%7D%7D/{{bundle_type}}?v={{current_version}}",
                            "1.3.5+b\x01\xc3\xa9", kLinux),
              "https://h/linux/bin?v=1.3.5%2Bb%01%C3%A9");
    EXPECT_EQ(*endpoint_url("https://h/{{arch}}/{{arch}}", "1.3.5", kLinux),
              "https://h/x86_64/x86_64");
    EXPECT_FALSE(endpoint_url("not a url {{target}}", "1.3.5", kLinux));
}

TEST(ReleaseManifest, DatesOfRfc3339) {
    // Lower-case t and z are allowed, 2024 is a leap year so 29 February exists, and second 60 is
    // accepted as a leap second.
    for (const char* good : {"2024-05-01T10:00:00Z", "2024-05-01t10:00:00z",
                             "2024-02-29T23:59:60.123456+08:00", "1999-12-31T00:00:00-00:30"}) {
        EXPECT_TRUE(is_rfc3339_date_time(good)) << good;
    }
    // Among these, 29 February fails because 2023 is no leap year, ".Z" has a fraction without
    // digits, and an offset needs its colon and an hour below 24.
    for (const char* bad :
         {"2024-05-01", "2024-05-01 10:00:00Z", "2024-05-01T10:00:00", "2023-02-29T10:00:00Z",
          "2024-13-01T10:00:00Z", "2024-05-01T24:00:00Z", "2024-05-01T10:00:00.Z",
          "2024-05-01T10:00:00+0800", "2024-05-01T10:00:00+24:00", ""}) {
        EXPECT_FALSE(is_rfc3339_date_time(bad)) << bad;
    }
}

// What release_from_manifest makes of a manifest for the running version 1.3.5: "none", the
// chosen "url|signature", or "failed: <detail>".
std::string decide(std::string_view text) {
    auto document = base::parse_json_strict(text);
    if (!document) {
        return "not JSON";
    }
    // The result has two layers: an error for an invalid manifest, and an empty value when the
    // manifest is valid but offers nothing newer. The outer layer must be tested before the inner
    // one is read.
    auto release = release_from_manifest(*document, "1.3.5", kLinux);
    if (!release) {
        return "failed: " + release.error();
    }
    if (!*release) {
        return "none";
    }
    return (*release)->version + " " + (*release)->download_url + "|" + (*release)->signature;
}

TEST(ReleaseManifest, NewerDecisionAndPlatformChoice) {
    struct Case {
        const char* manifest;
        const char* expected;
    };
    // The key with the bundle kind wins over the plain one, and a platform entry wins over the
    // top-level url. The version is judged before the platform: 1.3.0 without a linux entry is
    // "none", while 1.4.0 without one is a failure. "name" is another spelling of "version", so
    // giving both is a duplicate. An entry for a different platform must still be complete.
    const Case cases[] = {
        {R"({"version":"1.4.0","url":"https://h/p","signature":"s"})", "1.4.0 https://h/p|s"},
        {R"({"name":"v1.4.0","url":"https://h/p","signature":"s"})", "1.4.0 https://h/p|s"},
        {R"({"version":"1.3.5","url":"https://h/p","signature":"s"})", "none"},
        {R"({"version":"1.3.4","url":"https://h/p","signature":"s"})", "none"},
        {R"({"version":"1.3.5+2","url":"https://h/p","signature":"s"})", "1.3.5+2 https://h/p|s"},
        {R"({"version":"1.4.0","platforms":{"linux-x86_64":{"url":"https://h/a","signature":"a"},)"
         R"("linux-x86_64-bin":{"url":"https://h/b","signature":"b"}}})",
         "1.4.0 https://h/b|b"},
        {R"({"version":"1.4.0","platforms":{"linux-x86_64":{"url":"https://h/a","signature":"a"}},)"
         R"("url":"https://h/top","signature":"top"})",
         "1.4.0 https://h/a|a"},
        {R"({"version":"1.4.0","platforms":{"windows-x86_64":{"url":"https://h/w","signature":"w"}}})",
         "failed: none of the platforms linux-x86_64-bin, linux-x86_64 was found in the release "
         "JSON"},
        {R"({"version":"1.3.0","platforms":{"windows-x86_64":{"url":"https://h/w","signature":"w"}}})",
         "none"},
        {R"({"version":"1.4.0","notes":null,"pub_date":"2024-05-01T10:00:00Z","mirrors":[1],)"
         R"("url":"https://h/p","signature":"s","extra":{"x":1}})",
         "1.4.0 https://h/p|s"},
        // Invalid manifests.
        {R"({"version":"1.4.0","name":"1.4.0","url":"https://h/p","signature":"s"})",
         "failed: duplicate field `version`"},
        {R"({"url":"https://h/p","signature":"s"})", "failed: missing field `version`"},
        {R"({"version":"1.4","url":"https://h/p","signature":"s"})",
         "failed: the `version` is not a semantic version"},
        {R"({"version":140,"url":"https://h/p","signature":"s"})",
         "failed: invalid type of the field `version`"},
        {R"({"version":"1.4.0","pub_date":"2024-05-01","url":"https://h/p","signature":"s"})",
         "failed: the `pub_date` is not an RFC 3339 date-time"},
        {R"({"version":"1.4.0","notes":7,"url":"https://h/p","signature":"s"})",
         "failed: invalid type of the field `notes`"},
        {R"({"version":"1.4.0","signature":"s"})",
         "failed: the `url` field was not set on the updater response"},
        {R"({"version":"1.4.0","url":"https://h/p"})",
         "failed: the `signature` field was not set on the updater response"},
        {R"({"version":"1.4.0","url":"relative/p","signature":"s"})",
         "failed: the `url` of the release is not an absolute URL"},
        {R"({"version":"1.4.0","platforms":{"linux-x86_64":{"url":"https://h/a","signature":"a"},)"
         R"("other":{"url":"https://h/o"}}})",
         "failed: a platform entry has no `signature`"},
        {R"({"version":"1.4.0","platforms":[]})", "failed: invalid type of the field `platforms`"},
        {R"(["1.4.0"])", "failed: the release JSON is not an object"},
        // Repeated keys anywhere are refused when the text is read.
        {R"({"version":"1.4.0","url":"https://h/p","signature":"s","signature":"t"})", "not JSON"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decide(c.manifest), c.expected) << c.manifest;
    }
}

TEST(ReleaseManifest, ReleaseKeepsTheWholeManifest) {
    auto document = base::parse_json_strict(
        R"({"version":"v1.4.0","notes":"N","url":"https://h/p","signature":"s",)"
        R"("mirrors":["https://m/p"]})");
    auto release = release_from_manifest(*document, "1.3.5", kLinux);
    ASSERT_TRUE(release && *release);
    // The version loses its v here, while raw keeps the manifest as received, including "v1.4.0"
    // and the mirrors.
    EXPECT_EQ((*release)->version, "1.4.0");
    EXPECT_EQ((*release)->notes, "N");
    EXPECT_EQ((*release)->raw, *document);
}

TEST(UpdaterSettings, TheBuildsOwnAndNotTheEnvironments) {
    ::setenv("FERNCREST_E2E_UPDATER_ENDPOINT", "https://127.0.0.1:1/elsewhere.json", 1);
    ::setenv("FERNCREST_E2E_UPDATER_CA", "/tmp/ca.pem", 1);
    // The settings are built while both variables are set. They are cleared before the first
    // assertion, since a failing ASSERT leaves the test at once and would otherwise pass them on
    // to later tests.
    const UpdaterSettings settings = build_updater_settings();
    ::unsetenv("FERNCREST_E2E_UPDATER_ENDPOINT");
    ::unsetenv("FERNCREST_E2E_UPDATER_CA");
#if !defined(FERNCREST_E2E_HOOKS)
    // A build without the end-to-end hooks cannot be pointed elsewhere.
    ASSERT_EQ(settings.endpoints.size(), 1U);
    EXPECT_EQ(settings.endpoints[0], build::kUpdaterEndpoint);
    EXPECT_EQ(settings.extra_ca_file, std::nullopt);
#endif
    EXPECT_EQ(settings.pubkey, build::kUpdaterPubkey);
    EXPECT_EQ(settings.platform.target, "linux");
    EXPECT_EQ(settings.platform.kind, "bin");
    // The architecture depends on the machine built for, so it is only required to be present; the
    // URL check below uses whatever value it has.
    EXPECT_FALSE(settings.platform.arch.empty());
    EXPECT_EQ(settings.timings.manifest_exchange, std::chrono::seconds(30));
    EXPECT_EQ(settings.timings.body_chunk, std::chrono::seconds(30));
    EXPECT_EQ(settings.timings.check_interval, std::chrono::hours(6));
    // The configured key is a minisign public key.
    EXPECT_TRUE(decode_public_key(settings.pubkey));
    // Expands the real endpoint. With x86_64 as the architecture, the address must end in
    // /updates/stable/linux-x86_64.json.
    const std::string url = *endpoint_url(settings.endpoints[0], "1.3.5", settings.platform);
    EXPECT_TRUE(url.starts_with("https://")) << url;
    EXPECT_TRUE(url.ends_with("/updates/stable/linux-" + settings.platform.arch + ".json")) << url;
}

}  // namespace
}  // namespace ferncrest::updates
