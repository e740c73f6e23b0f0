// minisign signatures of packages: both signature formats, every way a signature can be wrong,
// the signed version, and interoperability with the minisign command-line tool.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/temp_dir.h"
#include "tests/updates/update_test_support.h"
#include "updates/minisign.h"
#include "updates/package_verification.h"

namespace ferncrest::updates {
namespace {

using testing::base64;
using testing::read_file;
using testing::SigningKey;
using testing::write_file;

// Drives verify_package with signatures made by the test SigningKey and by the minisign
// command-line tool. Each case signs a package, wraps the base64 signature in an UpdateRelease
// through release_signed, and mostly compares the text from check, so the wording of the failures
// is pinned here too. The version given to the release is the one the signed trusted comment has
// to name. The last test runs the tool in a temporary folder, in both directions, and skips itself
// when the tool is absent.
UpdateRelease release_signed(const std::string& version, std::string signature) {
    return UpdateRelease{version, std::nullopt, "https://127.0.0.1/p", std::move(signature),
                         nlohmann::json::object()};
}

// "ok" or the failure's detail.
std::string check(const SigningKey& key, const UpdateRelease& release, std::string_view package) {
    auto verified = verify_package(key.pubkey(), release, package);
    return verified ? "ok" : verified.error();
}

TEST(PackageVerification, BothFormatsVerifyAndTamperingIsRefused) {
    const SigningKey key;
    const std::string package = "the package bytes \x01\x02";
    for (const bool legacy : {false, true}) {
        const auto signature = key.sign(package, "timestamp:1\tversion:1.4.0", legacy);
        const auto release = release_signed("1.4.0", signature);
        EXPECT_EQ(check(key, release, package), "ok") << legacy;

        std::string flipped = package;
        // Flips one bit of the fourth byte, so the space (0x20) becomes "!" (0x21) and the length
        // stays the same. The appended "x" below covers the other case, where the signed bytes are
        // intact but more follow.
        flipped[3] = static_cast<char>(flipped[3] ^ 0x01);
        EXPECT_EQ(check(key, release, flipped), "the package signature does not verify");
        EXPECT_EQ(check(key, release, package + "x"), "the package signature does not verify");
    }
}

TEST(PackageVerification, ForeignKeysAndBrokenSignaturesAreRefused) {
    const SigningKey key;
    const SigningKey other;
    const std::string package = "bytes";
    const auto by_other = release_signed("1.4.0", other.sign_release(package, "1.4.0"));
    // rfind with position 0 can match only at the start: it gives 0 when the detail begins with
    // this text and npos otherwise. What follows the prefix is left open.
    EXPECT_EQ(check(key, by_other, package).rfind("the signature was made with another key", 0),
              0U);

    // The trusted comment changed after signing: the global signature no longer holds.
    std::string forged = key.signature_file(package, "version:1.4.0");
    // The edit has to come before base64, while the text is still readable. Both strings are 13
    // characters long, so the rest of the file keeps its place. The release below claims 9.9.9 as
    // well, so a version mismatch cannot be what refuses it.
    forged.replace(forged.find("version:1.4.0"), 13, "version:9.9.9");
    EXPECT_EQ(check(key, release_signed("9.9.9", base64(forged)), package),
              "the trusted comment's signature does not verify");

    struct Case {
        std::string signature;
        const char* detail;
    };
    // The broken texts fail at successive steps: decoding the base64, finding the lines of a
    // signature file, then reading the signature line. "AAAA" is valid base64 but holds only three
    // bytes, far too short for a signature.
    const Case cases[] = {
        {"not base64 at all!", "the signature is not base64 text"},
        {base64("just one line\n"), "the signature is not a minisign signature file"},
        {base64("untrusted comment: a\nAAAA\ntrusted comment: b\nAAAA\n"),
         "the signature line is malformed"},
        {"", "the signature is not a minisign signature file"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(check(key, release_signed("1.4.0", c.signature), package), c.detail);
    }
    const std::string good = key.sign_release(package, "1.4.0");
    // The signature is a good one for this package and version, so only the key text can cause the
    // refusal.
    EXPECT_FALSE(verify_package("bm90IGEga2V5", release_signed("1.4.0", good), package));
}

TEST(PackageVerification, TheSignedVersionMustBeTheReleaseVersion) {
    const SigningKey key;
    const std::string package = "bytes";
    struct Case {
        const char* trusted_comment;
        const char* release_version;
        const char* expected;
    };
    // Every comment here is properly signed, so only its version field decides. Fields are
    // separated by tabs and must start with "version:", which is why "xversion:" counts as no
    // version. A leading v is dropped, but build metadata counts: 1.4.0+2 is not 1.4.0. An empty
    // value is still a named version, hence the two spaces in its message.
    const Case cases[] = {
        {"timestamp:1\tversion:1.4.0", "1.4.0", "ok"},
        {"version:v1.4.0\tfile:x", "1.4.0", "ok"},
        {"version:1.4.1", "1.4.0", "the signed version 1.4.1 is not the release version 1.4.0"},
        {"version:1.4.0+2", "1.4.0", "the signed version 1.4.0+2 is not the release version 1.4.0"},
        {"timestamp:1\tfile:x", "1.4.0", "the signature's trusted comment names no version"},
        {"", "1.4.0", "the signature's trusted comment names no version"},
        {"xversion:1.4.0", "1.4.0", "the signature's trusted comment names no version"},
        {"version:", "1.4.0", "the signed version  is not the release version 1.4.0"},
    };
    for (const auto& c : cases) {
        const auto release =
            release_signed(c.release_version, key.sign(package, c.trusted_comment));
        EXPECT_EQ(check(key, release, package), c.expected) << c.trusted_comment;
    }
}

// Runs a shell command line; true when it exits with 0.
bool run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

TEST(PackageVerification, InteroperatesWithTheMinisignTool) {
    if (!run("command -v minisign")) {
        GTEST_SKIP() << "the minisign tool is not installed (scripts/deps.sh installs it)";
    }
    ferncrest::testing::TempDir dir;
    const auto d = dir.path().string();
    // -W makes a key without a password; otherwise the tool would prompt and the test could not
    // run unattended.
    ASSERT_TRUE(run("cd " + d + " && minisign -G -W -p key.pub -s key.sec"));
    write_file(dir.path() / "package", "package from the release pipeline");
    // The doubled backslash reaches the shell as \t, and printf turns it into the real tab that
    // separates the fields.
    ASSERT_TRUE(run("cd " + d + " && minisign -S -s key.sec -m package -x pre.minisig " +
                    "-t \"$(printf 'timestamp:1\\tversion:1.4.0')\""));
    ASSERT_TRUE(run("cd " + d + " && minisign -S -l -s key.sec -m package -x legacy.minisig " +
                    "-t version:1.4.0"));
    // verify_package takes the base64 of the whole key file, comment line included, not just the
    // key line.
    const std::string pubkey = base64(read_file(dir.path() / "key.pub"));
    const std::string package = read_file(dir.path() / "package");
    for (const char* name : {"pre.minisig", "legacy.minisig"}) {
        const auto release = release_signed("1.4.0", base64(read_file(dir.path() / name)));
        auto verified = verify_package(pubkey, release, package);
        EXPECT_TRUE(verified) << name << ": " << (verified ? "" : verified.error());
        EXPECT_FALSE(verify_package(pubkey, release, package + " "));
        EXPECT_FALSE(verify_package(pubkey, release_signed("1.4.1", release.signature), package));
    }

    // And the other way round: the tool accepts what the test key signs.
    const SigningKey key;
    // The tool reads plain minisign files, so neither the key nor the signature is wrapped in
    // base64 here.
    write_file(dir.path() / "ours.pub", key.public_key_file());
    write_file(dir.path() / "ours.minisig", key.signature_file(package, "version:1.4.0"));
    EXPECT_TRUE(run("cd " + d + " && minisign -V -p ours.pub -m package -x ours.minisig"));
    write_file(dir.path() / "legacy-ours.minisig",
               key.signature_file(package, "version:1.4.0", true));
    EXPECT_TRUE(run("cd " + d + " && minisign -V -p ours.pub -m package -x legacy-ours.minisig"));
}

}  // namespace
}  // namespace ferncrest::updates
