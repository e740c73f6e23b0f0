/*
 * Checks that a semantic version splits into its parts, with pre-release and build text, and that
 * malformed text is refused.
 */
#include <gtest/gtest.h>

#include "base/semver.h"

namespace ferncrest::base {
namespace {

TEST(SemanticVersion, Parsing) {
    auto version = parse_semantic_version("1.3.5");
    ASSERT_TRUE(version);
    EXPECT_EQ(*version, (SemanticVersion{1, 3, 5, "", ""}));
    EXPECT_EQ(version->to_string(), "1.3.5");
    auto full = parse_semantic_version("2.0.0-rc.1+build.7");
    ASSERT_TRUE(full);
    EXPECT_EQ(*full, (SemanticVersion{2, 0, 0, "rc.1", "build.7"}));
    // Leading zeros are refused in the pre-release as well (1.3.5-01), and the last number is too
    // large for 64 bits.
    for (const char* bad :
         {"", "1", "1.3", "1.3.5.0", "01.3.5", "1.3.5-", "1.3.5+", "1.3.5-01", "1.3.5-a..b",
          "v1.3.5", " 1.3.5", "1.3.x", "1.3.5-a_b", "99999999999999999999.0.0"}) {
        EXPECT_FALSE(parse_semantic_version(bad)) << bad;
    }
}

}  // namespace
}  // namespace ferncrest::base
