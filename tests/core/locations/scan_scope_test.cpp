#include "core/locations/scan_scope.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace ferncrest::core {
namespace {

TEST(ScanScope, WholeComponentsDecideWhatAScanLooksAt) {
    const std::optional<std::string> app = "/data/app";
    struct Case {
        const char* path;
        bool is_directory;
        bool in_scope;
    };
    const Case cases[] = {
        {"/data", true, true},                     // the location folder itself
        {"/data/", true, true},                    // trailing separators make no difference
        {"/data/a.txt", false, true},              //
        {"/data/.git", true, false},               // a skipped folder
        {"/data/.git/config", false, false},       // and everything under it
        {"/data/.git", false, true},               // a file of that name is scanned
        {"/data/.GIT", true, true},                // letter case counts
        {"/data/Node_modules/x.js", false, true},  //
        {"/data/src/node_modules/x.js", false, false},
        {"/data/src/.cache", true, false},
        {"/data/.gitignore", false, true},       // not the whole component
        {"/data2/a.txt", false, false},          // a sibling whose name merely begins the same
        {"/other/a.txt", false, false},          //
        {"/data/app/db.sqlite3", false, false},  // inside the application folder
        {"/data/application/x", false, true},    //
    };
    for (const auto& c : cases) {
        EXPECT_EQ(in_scan_scope(c.path, "/data", app, c.is_directory), c.in_scope) << c.path;
    }
    EXPECT_TRUE(in_scan_scope("/data/app/x", "/data", std::nullopt, false));
    // A location inside the application folder still has its own folder in scope.
    EXPECT_TRUE(in_scan_scope("/data/app", "/data/app", app, true));
}

TEST(ScanScope, ExclusionsMatchWholeComponents) {
    const std::vector<std::string> exclusions = {"build", "docs/old"};
    struct Case {
        const char* path;
        bool excluded;
    };
    const Case cases[] = {
        {"/data/build", true},         {"/data/build/x.txt", true},
        {"/data/builds/x.txt", false}, {"/data/docs/old/a", true},
        {"/data/docs/older", false},   {"/data/docs", false},
        {"/data/src/build", false},    {"/data", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(matches_exclusion(exclusions, c.path, "/data"), c.excluded) << c.path;
    }
    EXPECT_FALSE(matches_exclusion({}, "/data/build", "/data"));
}

}  // namespace
}  // namespace ferncrest::core
