/*
 * Pins down how path text is split, compared and joined: by whole components, with repeated and
 * trailing slashes ignored and letter case respected. The paths are plain strings, and no test
 * creates a file.
 */
#include <gtest/gtest.h>

#include "platform/path_text.h"

namespace ferncrest::platform {
namespace {

TEST(PathText, ComponentsIgnoreRepeatedAndTrailingSeparators) {
    using V = std::vector<std::string_view>;
    EXPECT_EQ(path_components("/a//b/c/"), (V{"a", "b", "c"}));
    EXPECT_EQ(path_components("/"), V{});
    EXPECT_EQ(path_components("rel/x"), (V{"rel", "x"}));

    EXPECT_TRUE(same_path_components("/data/a", "/data//a/"));
    EXPECT_FALSE(same_path_components("/data/a", "/Data/a"));  // letter case counts
    // The components are equal here; only the leading slash tells the absolute path from the
    // relative one.
    EXPECT_FALSE(same_path_components("/data/a", "data/a"));
    EXPECT_FALSE(same_path_components("/data/a", "/data/a/b"));
}

// A folder counts as within itself. "/data2/a.txt" starts with the text "/data", but its first
// component is "data2", so it lies outside.
TEST(PathText, WithinComparesWholeComponents) {
    struct Case {
        const char* path;
        const char* folder;
        bool within;
    };
    for (const auto& c : {Case{"/data/a.txt", "/data", true}, Case{"/data", "/data", true},
                          Case{"/data/", "/data", true}, Case{"/data2/a.txt", "/data", false},
                          Case{"/dat", "/data", false}, Case{"/data/x/y", "/data/x/", true},
                          Case{"/anything", "/", true}, Case{"/Data/a", "/data", false},
                          Case{"data/a", "/data", false}, Case{"/data/build", "/data/build", true},
                          Case{"/data/builds/x", "/data/build", false}}) {
        EXPECT_EQ(path_is_within(c.path, c.folder), c.within) << c.path << " in " << c.folder;
    }
}

TEST(PathText, JoinUsesExactlyOneSeparator) {
    EXPECT_EQ(join_path("/data", "build"), "/data/build");
    // Slashes on both sides of the joint collapse into one, and a root folder gains no second
    // slash.
    EXPECT_EQ(join_path("/data/", "/build/x"), "/data/build/x");
    EXPECT_EQ(join_path("/", "a"), "/a");
}

}  // namespace
}  // namespace ferncrest::platform
